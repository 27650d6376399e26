// Memory for the bases of a record. A genome's record runs to hundreds of
// megabytes, so large blocks are mapped directly (with huge pages where the
// system has them) and grow without being copied where the system can move
// a mapping.
#ifndef KALMOT_RECORD_MEMORY_H
#define KALMOT_RECORD_MEMORY_H

#include <cstddef>

/// Each returns nullptr when no memory is left (a block given to
/// bases_realloc then stays as it was). Blocks from here go back through
/// bases_free.
char* bases_alloc(std::size_t size);
char* bases_realloc(char* bases, std::size_t size);
void bases_free(char* bases);

/// Whether the address space is limited (ulimit -v). Ways of going faster
/// that take more of it (placing blocks for huge pages, reading on many
/// threads) then stand aside, so that an input that fits on one thread
/// fits on as many, at the same line.
bool address_space_limited();

#endif
