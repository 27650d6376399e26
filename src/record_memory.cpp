// Record memory: every block starts with a header that says how it was
// made, so that it is grown and released the same way.
#include "record_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/resource.h>

namespace {

struct bases_header {
  std::size_t size;  // bytes for the caller
  bool mapped;
};
constexpr std::size_t header_room = 64;  // keeps the bases 64-byte aligned
constexpr std::size_t map_from = std::size_t{1} << 20;

// A mapped block's bases start one page into its mapping, on a huge
// page's boundary, after the header at the end of that page: a block of a
// multiple of 2 MiB then lies on huge pages from its first base to its
// last, however it grew. Bases that ran on past a boundary (the header of
// a block that starts on one) would keep the next 2 MiB on small pages,
// which the system clears slowly, once they are touched.
constexpr std::size_t page = 4096;
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t mapping_size(std::size_t size) { return page + (size + page - 1) / page * page; }

char* bases_of(void* block, std::size_t size, bool mapped) {
  char* bases = static_cast<char*>(block) + (mapped ? page : header_room);
  auto* h = reinterpret_cast<bases_header*>(bases - header_room);
  h->size = size;
  h->mapped = mapped;
  return bases;
}

bases_header* header_of(void* bases) {
  return reinterpret_cast<bases_header*>(static_cast<char*>(bases) - header_room);
}

void* mapping_of(char* bases) { return bases - page; }

// A genome's bases fill hundreds of megabytes: huge pages take a fault
// where small ones take five hundred. Where the system offers none, the
// advice is ignored.
void advise_huge_pages([[maybe_unused]] void* m, [[maybe_unused]] std::size_t size) {
#if KALMOT_HAVE_MADV_HUGEPAGE
  ::madvise(m, mapping_size(size), MADV_HUGEPAGE);
#endif
}

bool well_placed(void* m) { return (reinterpret_cast<std::uintptr_t>(m) + page) % huge_page == 0; }

void* map_anywhere(void* hint, std::size_t bytes, int flags = 0) {
  void* m = ::mmap(hint, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  return m == MAP_FAILED ? nullptr : m;
}

// A mapping of bytes placed as a block's is. It takes no more address
// space than the mapping itself unless the system puts it elsewhere twice
// over; then 2 MiB more for a moment. Under a limit on address space a
// block takes no more of it than the system needs: it is mapped wherever
// the system puts it, and moved by the system as it grows.
void* map_placed(std::size_t bytes) {
  void* m = map_anywhere(nullptr, bytes);
  if (!m || well_placed(m) || address_space_limited()) return m;
  ::munmap(m, bytes);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(m) + page;
  auto* want = reinterpret_cast<void*>((at + huge_page - 1) / huge_page * huge_page - page);
#ifdef MAP_FIXED_NOREPLACE
  m = map_anywhere(want, bytes, MAP_FIXED_NOREPLACE);
#else
  m = map_anywhere(want, bytes);
#endif
  if (m && well_placed(m)) return m;
  if (m) ::munmap(m, bytes);
  m = map_anywhere(nullptr, bytes + huge_page);
  if (!m) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t placed = (start + page + huge_page - 1) / huge_page * huge_page - page;
  if (placed > start) ::munmap(m, placed - start);
  const std::uintptr_t end = placed + bytes, mapped_end = start + bytes + huge_page;
  if (mapped_end > end) ::munmap(reinterpret_cast<void*>(end), mapped_end - end);
  return reinterpret_cast<void*>(placed);
}

void* map_bases(std::size_t size) {
  void* m = map_placed(mapping_size(size));
  if (!m) return nullptr;
  advise_huge_pages(m, size);
  return m;
}

// A mapped block grows in place or moves with its pages where the system
// can remap (onto a place like its own, so that its huge pages move
// whole); elsewhere it is copied into a new mapping.
void* remap_bases(char* bases, std::size_t size) {
  bases_header* h = header_of(bases);
  void* from = mapping_of(bases);
#if KALMOT_HAVE_MREMAP
  const std::size_t old_size = mapping_size(h->size), new_size = mapping_size(size);
  void* m = ::mremap(from, old_size, new_size, 0);
#ifdef MREMAP_FIXED
  if (m == MAP_FAILED && !address_space_limited()) {
    void* to = map_placed(new_size);
    m = to ? ::mremap(from, old_size, new_size, MREMAP_MAYMOVE | MREMAP_FIXED, to) : MAP_FAILED;
    if (m == MAP_FAILED && to) ::munmap(to, new_size);
  }
#endif
  if (m == MAP_FAILED) m = ::mremap(from, old_size, new_size, MREMAP_MAYMOVE);
  if (m == MAP_FAILED) return nullptr;
  advise_huge_pages(m, size);
  return m;
#else
  void* m = map_bases(size);
  if (!m) return nullptr;
  std::memcpy(static_cast<char*>(m) + page - header_room, h, header_room + (h->size < size ? h->size : size));
  ::munmap(from, mapping_size(h->size));
  return m;
#endif
}

}  // namespace

bool address_space_limited() {
  static const bool limited = [] {
    struct rlimit r;
    return ::getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur != RLIM_INFINITY;
  }();
  return limited;
}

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
    void* m = remap_bases(bases, size);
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
    ::munmap(mapping_of(bases), mapping_size(h->size));
  else
    std::free(h);
}
