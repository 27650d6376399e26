// One decompressor per container format, all behind one call: unpack text
// into a buffer. An engine never ends the run itself (it may run on a
// thread of its own); what stopped it travels with the text it made, and
// the reader of the text reports it after handing that text out.
#ifndef KALMOT_TEXT_ENGINE_H
#define KALMOT_TEXT_ENGINE_H

#include <cstddef>

struct packed_input;

/// What follows the text of one fill.
enum class text_outcome : unsigned char {
  more,       // the buffer is full; more text may follow
  end,        // the compressed input ended cleanly after this text
  broken,     // corrupt, truncated or unreadable input after this text
  no_memory,  // the decompressor could not get the memory it needs
};

struct text_result {
  std::size_t bytes;
  text_outcome outcome;
};

class text_engine {
 public:
  virtual ~text_engine() = default;
  /// Unpacks text into [dst, dst + room) until it is full (outcome more),
  /// or the input ends or fails. Every member, frame or stream of the
  /// format follows the one before; bytes after the last one that do not
  /// open another are a broken input. With outcome more an engine may keep
  /// the end of what it unpacked for the next fill (room is then larger
  /// than gzip_held_back).
  virtual text_result fill(char* dst, std::size_t room) = 0;
};

/// How far behind inflating the gzip engine hands its text out: a damaged
/// deflate stream goes on making text for a while before inflate finds a
/// code it cannot read (a few dozen bytes as a rule, but in GenBank text,
/// whose codes take most bit strings, over 4 KiB one time in eight), and
/// that text was never in the file. So a member's text goes out once this
/// much more has been inflated after it, or once the member has passed its
/// CRC-32 and length check; what is still held at a fault is dropped.
inline constexpr std::size_t gzip_held_back = std::size_t{1} << 15;

/// Each over in, whose first bytes are the format's magic; null when the
/// engine's own memory cannot be had.
text_engine* make_gzip_engine(packed_input& in);
text_engine* make_zstd_engine(packed_input& in);
text_engine* make_xz_engine(packed_input& in);
text_engine* make_bzip2_engine(packed_input& in);

#endif
