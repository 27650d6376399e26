// --progress: one line on standard error, rewritten in place while a long
// run reads its input: bytes read (of the file's size when it is known),
// records done, Mbases per second. Only when standard error is a terminal;
// otherwise, and without the option, nothing is written.
#ifndef KALMOT_PROGRESS_H
#define KALMOT_PROGRESS_H

#include <cstddef>

namespace progress_detail {
extern bool shown;  // the line is kept: option given, standard error a terminal
void bytes(std::size_t n);
void record(long bases);
}  // namespace progress_detail

/// Starts the line when asked (--progress) and standard error is a
/// terminal. fd: the input, whose size is taken when it is a regular file.
void progress_start(int fd, bool asked);
/// Bytes read from the input descriptor (compressed bytes for compressed
/// input). Cheap when the line is not shown: the stream calls it per read.
inline void progress_bytes(std::size_t n) {
  if (progress_detail::shown) progress_detail::bytes(n);
}
/// A record analysed, with its bases.
inline void progress_record(long bases) {
  if (progress_detail::shown) progress_detail::record(bases);
}
/// Draws the line a last time and ends it with a newline; before an error
/// message and at the end of the run. Nothing more is drawn after it.
void progress_end();

#endif
