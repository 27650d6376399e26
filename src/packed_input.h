// The compressed bytes of the input, read from its descriptor. Unlike the
// text stream it never ends the run itself: it may be read on a thread of
// its own, and only the main thread may stop the program, so a failed read
// is only noted for the reader of the text to report in its turn.
#ifndef KALMOT_PACKED_INPUT_H
#define KALMOT_PACKED_INPUT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

struct packed_input {
  int fd = -1;
  unsigned char* buf = nullptr;
  std::size_t cap = 0;
  std::size_t pos = 0;  // unread bytes lie in [pos, end)
  std::size_t end = 0;
  bool at_end = false;  // read(2) has said end of file
  bool failed = false;  // read(2) has failed
  /// Bytes read from fd so far, for the progress line: written by the
  /// thread that reads, read by the main one.
  std::atomic<std::uint64_t> read_total{0};
};

/// Sets up a fresh in over fd with a buffer of cap bytes that starts with
/// the n bytes at first (already read from fd, and not counted in
/// read_total); at_end when fd has said end of file already. False when
/// the buffer cannot be had.
bool packed_open(packed_input& in, int fd, std::size_t cap, const char* first, std::size_t n, bool at_end);
void packed_close(packed_input& in);

/// Moves what is unread to the front and fills the buffer after it, to its
/// end or the input's. False when nothing more came: the input is at its
/// end, or failed.
bool packed_more(packed_input& in);
/// At least n unread bytes in a row (n at most cap), reading as needed;
/// false when the input ends or fails first.
bool packed_ensure(packed_input& in, std::size_t n);

#endif
