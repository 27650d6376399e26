/*
 * Sends row bytes to the stream, and makes room by flushing or, without a stream, by growing
 * memory.
 */
#include "row_text.h"

#include <algorithm>
#include <new>

void put_bytes(std::FILE* out, const char* p, std::size_t n) {
#if KALMOT_HAVE_FWRITE_UNLOCKED
  fwrite_unlocked(p, 1, n, out);
#else
  std::fwrite(p, 1, n, out);
#endif
}

void row_buffer::make_room(std::size_t n) {
  if (out_) return flush();
  if (used_ + n <= size_) return;
  const std::size_t size = std::max(2 * size_, used_ + n);
  char* grown = static_cast<char*>(buf_ == own_ ? std::malloc(size) : std::realloc(buf_, size));
  if (!grown) throw std::bad_alloc();
  // Only the first move, out of own_, needs this copy: realloc carries later contents over itself.
  if (buf_ == own_) std::memcpy(grown, own_, used_);
  buf_ = grown;
  size_ = size;
}
