// Compressed input, unpacked as it is read. The stream looks at its first
// bytes, names the container they open, and hands the decoder those bytes;
// from then on the decoder reads the descriptor itself (on threads of its
// own, unless one thread is asked for) and fills the stream's buffer with
// text.
#ifndef KALMOT_DECOMPRESS_H
#define KALMOT_DECOMPRESS_H

#include <cstddef>

struct instream;

enum class packing {
  plain,    // text
  gzip,     // gzip (also any gzip whose first member is no BGZF block)
  bgzf,     // gzip in BGZF blocks, as bgzip writes it
  zstd,
  xz,
  bzip2,
  refused,  // a container kalmot does not read (zip, 7z, rar...)
};

struct sniffed {
  packing kind;
  /// More bytes than were given could change the answer: kind holds for
  /// these bytes as the whole input, need says how many would tell.
  std::size_t need;
};

/// What the first n bytes open. Text is anything but a known magic number,
/// so that no text file is ever taken for a container.
sniffed sniff_packing(const unsigned char* p, std::size_t n);

/// Takes over the bytes in [0, end) of the buffer as compressed input of
/// the given kind (not plain nor refused); eof, when set, says the
/// descriptor has already ended.
void start_decoder(instream* in, packing kind);
/// The next piece of text, with the unread bytes [pos, end) before it: buf,
/// pos and end then describe a buffer of the decoder's, valid until the
/// next call. At the end of input, eof. Text unpacked before a fault is
/// still handed out: the fault ends the run with "Cannot read file" when
/// the reader asks for more.
void decode_more(instream* in);
void end_decoder(instream* in);

/// The cores this process may run on (at least 1).
unsigned usable_cores();
/// Threads for decompression: asked (--threads) when not 0, else the cores
/// this process may run on, at most 8.
unsigned decode_threads(unsigned asked);

#endif
