#include "bgzf.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <new>

#include <isa-l/igzip_lib.h>

#include "packed_input.h"

namespace {

unsigned le16(const unsigned char* p) { return p[0] | unsigned{p[1]} << 8; }

}  // namespace

bgzf_verdict bgzf_block_at(const unsigned char* p, std::size_t n, std::size_t& size) {
  // ID1 ID2 CM FLG, then MTIME XFL OS, then XLEN and the subfields.
  static constexpr unsigned char head[] = {0x1f, 0x8b, 8};
  for (std::size_t i = 0; i < sizeof head; ++i) {
    if (i >= n) return bgzf_verdict::need_more;
    if (p[i] != head[i]) return bgzf_verdict::not_block;
  }
  if (n < 4) return bgzf_verdict::need_more;
  if ((p[3] & 4) == 0) return bgzf_verdict::not_block;
  if (n < 12) return bgzf_verdict::need_more;
  const std::size_t xlen = le16(p + 10);
  if (n < 12 + xlen) return bgzf_verdict::need_more;
  for (std::size_t at = 12; at + 4 <= 12 + xlen;) {
    const std::size_t slen = le16(p + at + 2);
    if (at + 4 + slen > 12 + xlen) break;
    if (p[at] == 'B' && p[at + 1] == 'C' && slen == 2) {
      size = std::size_t{le16(p + at + 4)} + 1;
      // Room at least for the header, an empty deflate stream and the trailer.
      return size >= 12 + xlen + 2 + 8 ? bgzf_verdict::block : bgzf_verdict::not_block;
    }
    at += 4 + slen;
  }
  return bgzf_verdict::not_block;
}

std::size_t bgzf_text_size(const unsigned char* block, std::size_t size) {
  const unsigned char* p = block + size - 4;
  return p[0] | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16 | std::size_t{p[3]} << 24;
}

text_result bgzf_inflate_block(inflate_state& st, const unsigned char* block, std::size_t size, char* dst,
                               std::size_t room) {
  // The whole member goes through the gzip wrapper, so that ISA-L checks
  // the header, the CRC and the length as for any gzip member.
  isal_inflate_init(&st);
  st.crc_flag = ISAL_GZIP;
  st.next_in = const_cast<std::uint8_t*>(block);
  st.avail_in = static_cast<std::uint32_t>(size);
  st.next_out = reinterpret_cast<std::uint8_t*>(dst);
  st.avail_out = static_cast<std::uint32_t>(room);
  const int rc = isal_inflate(&st);
  const std::size_t made = room - st.avail_out;
  const bool whole = rc == ISAL_DECOMP_OK && st.block_state == ISAL_BLOCK_FINISH && st.avail_in == 0 &&
                     made == bgzf_text_size(block, size);
  // What inflate leaves of a damaged block is no text to trust, nor the
  // same from one run to the next: none of it goes out.
  return whole ? text_result{made, text_outcome::end} : text_result{0, text_outcome::broken};
}

bgzf_next next_bgzf_block(packed_input& in, std::size_t& size) {
  if (in.pos == in.end && !packed_more(in)) return in.failed ? bgzf_next::failed : bgzf_next::end;
  bgzf_verdict v;
  while ((v = bgzf_block_at(in.buf + in.pos, in.end - in.pos, size)) == bgzf_verdict::need_more)
    if (!packed_more(in)) break;
  if (v != bgzf_verdict::block || size > bgzf_max_block || !packed_ensure(in, size) ||
      bgzf_text_size(in.buf + in.pos, size) > bgzf_max_block)
    return bgzf_next::other;
  return bgzf_next::block;
}

namespace {

class bgzf_engine final : public text_engine {
 public:
  bgzf_engine(packed_input& in, text_engine* gzip, char* text, unsigned char* packed, inflate_state* st)
      : in_(in), gzip_(gzip), text_(text), packed_(packed), st_(st) {}
  ~bgzf_engine() override {
    delete gzip_;
    delete[] text_;
    delete[] packed_;
    delete st_;
  }
  bgzf_engine(const bgzf_engine&) = delete;
  bgzf_engine& operator=(const bgzf_engine&) = delete;

  text_result fill(char* dst, std::size_t room) override {
    std::size_t got = 0;
    while (got < room) {
      if (taken_ < len_) {
        const std::size_t n = std::min(room - got, len_ - taken_);
        std::memcpy(dst + got, text_ + taken_, n);
        taken_ += n;
        got += n;
        continue;
      }
      if (after_ != text_outcome::more) return {got, after_};
      // Past the blocks, gzip in pieces of a block's size, as the pool's
      // block reader streams them into its slots.
      if (streaming_) {
        const text_result r = gzip_->fill(text_, bgzf_max_block);
        len_ = r.bytes;
        taken_ = 0;
        after_ = r.outcome;
        continue;
      }
      std::size_t size = 0;
      switch (next_bgzf_block(in_, size)) {
        case bgzf_next::block: {
          std::memcpy(packed_, in_.buf + in_.pos, size);
          std::memset(packed_ + size, 0, bgzf_padding);
          const text_result r = bgzf_inflate_block(*st_, packed_, size, text_, bgzf_max_block);
          in_.pos += size;
          len_ = r.bytes;
          taken_ = 0;
          if (r.outcome != text_outcome::end) after_ = r.outcome;
          break;
        }
        case bgzf_next::end: return {got, text_outcome::end};
        case bgzf_next::failed: return {got, text_outcome::broken};
        case bgzf_next::other: streaming_ = true; break;
      }
    }
    return {got, text_outcome::more};
  }

 private:
  packed_input& in_;
  text_engine* gzip_;
  char* text_;            // one block's text
  unsigned char* packed_;  // the block, padded
  inflate_state* st_;
  std::size_t len_ = 0;
  std::size_t taken_ = 0;
  text_outcome after_ = text_outcome::more;  // what follows the block's text
  bool streaming_ = false;
};

}  // namespace

text_engine* make_bgzf_engine(packed_input& in, text_engine* gzip) {
  char* text = new (std::nothrow) char[bgzf_max_block];
  auto* packed = new (std::nothrow) unsigned char[bgzf_max_block + bgzf_padding];
  auto* st = new (std::nothrow) inflate_state();
  text_engine* e =
      gzip && text && packed && st ? new (std::nothrow) bgzf_engine(in, gzip, text, packed, st) : nullptr;
  if (!e) {
    delete gzip;
    delete[] text;
    delete[] packed;
    delete st;
  }
  return e;
}
