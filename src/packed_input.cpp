#include "packed_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

bool packed_open(packed_input& in, int fd, std::size_t cap, const char* first, std::size_t n, bool at_end) {
  in.fd = fd;
  in.cap = cap;
  in.pos = 0;
  in.at_end = in.failed = false;
  // Zeroed: inflate loads words beyond the bytes it is given, and those must
  // not be whatever the allocator left.
  in.buf = static_cast<unsigned char*>(std::calloc(cap, 1));
  if (!in.buf) return false;
  std::memcpy(in.buf, first, n);
  in.end = n;
  in.at_end = at_end;
  return true;
}

void packed_close(packed_input& in) {
  std::free(in.buf);
  in.buf = nullptr;
}

bool packed_more(packed_input& in) {
  if (in.at_end || in.failed) return false;
  std::size_t left = in.end - in.pos;
  if (in.pos > 0) std::memmove(in.buf, in.buf + in.pos, left);
  in.pos = 0;
  in.end = left;
  // The buffer is filled whole (or to the end of the input), however the
  // descriptor hands its bytes out: the decoders then see the same pieces
  // from a file as from a pipe, and what they make of a damaged stream
  // does not depend on it.
  while (in.end < in.cap) {
    ssize_t got = ::read(in.fd, in.buf + in.end, in.cap - in.end);
    if (got > 0) {
      in.end += static_cast<std::size_t>(got);
      in.read_total.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    } else if (got == 0) {
      in.at_end = true;
      break;
    } else if (errno != EINTR) {
      in.failed = true;
      break;
    }
  }
  return in.end > left;
}

bool packed_ensure(packed_input& in, std::size_t n) {
  while (in.end - in.pos < n)
    if (!packed_more(in)) return false;
  return true;
}
