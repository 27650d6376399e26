// Memory for the decompressors that allocate as they go, on the threads
// that unpack. malloc would give each such thread an arena of its own, a
// reservation of 64 MiB of address space placed at random, so that under
// a ulimit -v the run would fail at a different place each time. These
// blocks come straight from mmap instead: a decompressor takes a few large
// ones per stream.
#ifndef KALMOT_THREAD_MEMORY_H
#define KALMOT_THREAD_MEMORY_H

#include <cstddef>

/// Null when the memory cannot be had.
void* thread_alloc(std::size_t n);
void thread_free(void* p);

#endif
