#include "packed_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

bool packed_open(packed_input& in, int fd, std::size_t cap, const char* first, std::size_t n, bool at_end) {
  in = packed_input{};
  in.fd = fd;
  in.cap = cap;
  in.buf = static_cast<unsigned char*>(std::malloc(cap));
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
  if (left == in.cap) return true;
  for (;;) {
    ssize_t got = ::read(in.fd, in.buf + in.end, in.cap - in.end);
    if (got > 0) {
      in.end += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      in.at_end = true;
      return false;
    }
    if (errno != EINTR) {
      in.failed = true;
      return false;
    }
  }
}

bool packed_ensure(packed_input& in, std::size_t n) {
  while (in.end - in.pos < n)
    if (!packed_more(in)) return false;
  return true;
}
