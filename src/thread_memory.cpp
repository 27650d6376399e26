/*
 * Gives each block its own anonymous mapping and keeps the mapping's total size ahead of the
 * returned pointer, so freeing needs only that pointer.
 */
#include "thread_memory.h"

#include <sys/mman.h>

namespace {

// The mapping's size before the block, which keeps malloc's alignment.
constexpr std::size_t header = 16;

}  // namespace

void* thread_alloc(std::size_t n) {
  // Otherwise the sum wraps: the largest n would give a size of 15.
  if (n > static_cast<std::size_t>(-1) - header) return nullptr;
  const std::size_t size = n + header;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  *static_cast<std::size_t*>(map) = size;
  return static_cast<char*>(map) + header;
}

void thread_free(void* p) {
  if (!p) return;
  // Steps back to the mapping's start, where munmap's size is stored.
  char* map = static_cast<char*>(p) - header;
  ::munmap(map, *reinterpret_cast<std::size_t*>(map));
}
