// Record memory: every block starts with a header that says how it was
// made, so that it is grown and released the same way.
#include "record_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {

struct bases_header {
  std::size_t size;  // bytes for the caller
  bool mapped;
};
constexpr std::size_t header_room = 64;  // keeps the bases 64-byte aligned
constexpr std::size_t map_from = std::size_t{1} << 20;

std::size_t mapping_size(std::size_t size) {
  const std::size_t page = 4096;
  return (size + header_room + page - 1) / page * page;
}

char* bases_of(void* block, std::size_t size, bool mapped) {
  auto* h = static_cast<bases_header*>(block);
  h->size = size;
  h->mapped = mapped;
  return static_cast<char*>(block) + header_room;
}

bases_header* header_of(void* bases) {
  return reinterpret_cast<bases_header*>(static_cast<char*>(bases) - header_room);
}

// A genome's bases fill hundreds of megabytes: huge pages take a fault
// where small ones take five hundred. Where the system offers none, the
// advice is ignored.
void advise_huge_pages([[maybe_unused]] void* m, [[maybe_unused]] std::size_t size) {
#if KALMOT_HAVE_MADV_HUGEPAGE
  ::madvise(m, mapping_size(size), MADV_HUGEPAGE);
#endif
}

void* map_bases(std::size_t size) {
  void* m = ::mmap(nullptr, mapping_size(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  advise_huge_pages(m, size);
  return m;
}

// A mapped block grows in place or moves with its pages where the system
// can remap; elsewhere it is copied into a new mapping.
void* remap_bases(bases_header* h, std::size_t size) {
#if KALMOT_HAVE_MREMAP
  void* m = ::mremap(h, mapping_size(h->size), mapping_size(size), MREMAP_MAYMOVE);
  if (m == MAP_FAILED) return nullptr;
  advise_huge_pages(m, size);
  return m;
#else
  void* m = map_bases(size);
  if (!m) return nullptr;
  std::memcpy(m, h, header_room + (h->size < size ? h->size : size));
  ::munmap(h, mapping_size(h->size));
  return m;
#endif
}

}  // namespace

char* bases_alloc(std::size_t size) {
  if (size > SIZE_MAX - 2 * map_from) return nullptr;
  if (size >= map_from) {
    void* m = map_bases(size);
    return m ? bases_of(m, size, true) : nullptr;
  }
  void* p = std::malloc(size + header_room);
  return p ? bases_of(p, size, false) : nullptr;
}

char* bases_realloc(char* bases, std::size_t size) {
  if (!bases) return bases_alloc(size);
  if (size > SIZE_MAX - 2 * map_from) return nullptr;
  bases_header* h = header_of(bases);
  if (h->mapped) {
    void* m = remap_bases(h, size);
    return m ? bases_of(m, size, true) : nullptr;
  }
  if (size < map_from) {
    void* p = std::realloc(h, size + header_room);
    return p ? bases_of(p, size, false) : nullptr;
  }
  char* grown = bases_alloc(size);
  if (!grown) return nullptr;
  std::memcpy(grown, bases, h->size);
  std::free(h);
  return grown;
}

void bases_free(char* bases) {
  if (!bases) return;
  bases_header* h = header_of(bases);
  if (h->mapped)
    ::munmap(h, mapping_size(h->size));
  else
    std::free(h);
}
