#include "bgzf.h"

#include <cstdint>

#include <isa-l/igzip_lib.h>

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
  return {made, whole ? text_outcome::end : text_outcome::broken};
}
