// The input as one buffered byte stream: plain text read straight from the
// descriptor, or compressed text unpacked as it is read. Readers take it a
// line at a time, or many plain lines at once from the buffer itself.
#ifndef KALMOT_INSTREAM_H
#define KALMOT_INSTREAM_H

#include <cstddef>
#include <string_view>

struct decoder;
struct wide_reading;

struct instream {
  int fd;
  const char* name;     // as given on the command line, for messages
  char* buf;            // text not yet handed out lies in [pos, end)
  char* store;          // the stream's own buffer; buf may lie in the decoder's
  std::size_t pos;
  std::size_t end;
  bool eof;             // nothing more to read or to unpack
  bool sniffed;         // the first bytes have been read and looked at
  decoder* dec;         // the unpacking state; null for plain text
  unsigned threads;     // the decompression threads asked for; 0: from the cores
  wide_reading* wide;   // a large plain file read on the run's threads; null for one
  // The opening bytes of the first line, kept for the messages that say
  // which format the input looks like.
  char head[16];
  unsigned char head_size;
  bool head_taken;
};

/// Bytes of text the buffer holds; a whole line must fit after a piece
/// carried over from the refill before. A decoder hands its text out in
/// buffers of its own, each with room for such a piece before it.
inline constexpr std::size_t stream_capacity = std::size_t{1} << 18;
/// Line limits: a read takes at most this many bytes, as fgets with a
/// buffer one byte larger would.
inline constexpr std::size_t longest_genbank_line = 255;
inline constexpr std::size_t longest_line = 1000;
/// The longest piece any reader asks read_line for (lines of any length
/// come in pieces of at most this); a decoder keeps this much room before
/// its text for the unread piece of a line.
inline constexpr std::size_t longest_piece = std::size_t{1} << 16;

/// Opens path ("-" is standard input) as a stream. A missing path is the
/// usage error; one that cannot be opened "Cannot open file". threads: as
/// for open_stream.
instream* open_input(const char* path, unsigned threads);

/// A stream over an open descriptor; name, used in messages, must outlive
/// it. threads: decompression threads (0: the cores this process may run
/// on, at most 8). Nothing is read yet: a read error, or a broken
/// compressed header, shows when the reader asks for its first line.
instream* open_stream(int fd, const char* name, unsigned threads = 0);
/// Closes the descriptor (standard input included) and releases the buffers.
void close_stream(instream* in);

/// Next line of at most maxlen bytes, newline included; a longer line comes
/// in pieces, one per call. Empty at the end of input. NUL is an ordinary
/// byte. The view stays valid until the next call on the same stream.
std::string_view read_line(instream* in, std::size_t maxlen);

/// The first bytes of the text (up to 16, within its first line); empty
/// until the first line has been read, and for empty input.
inline std::string_view first_line_head(const instream* in) { return {in->head, in->head_size}; }

/// The text read but not handed out yet, and handing out n bytes of it.
inline std::string_view unread(const instream* in) { return {in->buf + in->pos, in->end - in->pos}; }
inline void consume(instream* in, std::size_t n) { in->pos += n; }

/// read(2) that retries interrupted calls; 0 at end of file. A failure ends
/// the run with "Cannot read file".
std::size_t read_some(instream* in, void* dst, std::size_t room);
[[noreturn]] void cannot_read(const instream* in);

#endif
