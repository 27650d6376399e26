// BGZF, the blocked gzip that bgzip writes: a gzip member per block of at
// most 64 KiB of text, each naming its own compressed size in a 'BC' extra
// subfield, so that blocks can be found without inflating the ones before
// and inflated side by side.
#ifndef KALMOT_BGZF_H
#define KALMOT_BGZF_H

#include <cstddef>

#include "text_engine.h"

struct inflate_state;
struct packed_input;

/// The largest text and the largest compressed size of one block.
inline constexpr std::size_t bgzf_max_block = std::size_t{1} << 16;

enum class bgzf_verdict { block, not_block, need_more };

/// Whether the n bytes at p open a BGZF block: a gzip header with the
/// extra flag and a 'BC' subfield. need_more: the bytes so far could still
/// open one. For a block, size is its whole compressed size.
bgzf_verdict bgzf_block_at(const unsigned char* p, std::size_t n, std::size_t& size);

/// The text size a whole block of size bytes announces in its trailer.
std::size_t bgzf_text_size(const unsigned char* block, std::size_t size);

/// Zero bytes that must follow a block given to bgzf_inflate_block: inflate
/// loads input words ahead of what it decodes, and a damaged block could
/// otherwise be judged by whatever bytes happen to lie after it.
inline constexpr std::size_t bgzf_padding = 64;

/// Inflates one whole block, followed by bgzf_padding zero bytes, into dst
/// (room at least its text size), with st as scratch. end: the block was whole and its text passed the checks;
/// broken, with no text: a block's text goes out only once it has passed.
text_result bgzf_inflate_block(inflate_state& st, const unsigned char* block, std::size_t size, char* dst,
                               std::size_t room);

/// What the unread compressed input opens: a whole block of size bytes
/// (at in.pos), the clean end of the input, a read error, or anything else
/// (no block, one cut short or one larger than BGZF allows).
enum class bgzf_next { block, end, failed, other };
bgzf_next next_bgzf_block(packed_input& in, std::size_t& size);

/// BGZF on one thread: block after block through bgzf_inflate_block, then
/// the rest through gzip once the input stops being whole blocks. Null
/// when its memory cannot be had.
text_engine* make_bgzf_engine(packed_input& in, text_engine* gzip);

#endif
