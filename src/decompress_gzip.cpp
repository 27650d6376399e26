// gzip through ISA-L's inflate, streaming: every member in turn, as gzip -d
// reads a multi-member or bgzip file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <isa-l/igzip_lib.h>

#include "packed_input.h"
#include "text_engine.h"

namespace {

// A stored block's header runs to some 5 bytes and a coded block's to a few
// hundred; inflate may also have loaded 8 bytes ahead into its bit buffer.
constexpr std::size_t header_reach = 512;
// Held text shorter than this is not matched against the input: a few bytes
// of inflated text may stand among the compressed bytes by chance.
constexpr std::size_t verbatim_least = 16;

class gzip_engine final : public text_engine {
 public:
  explicit gzip_engine(packed_input& in) : in_(in) { start_member(); }

  text_result fill(char* dst, std::size_t room) override {
    // The text held back at the end of the last fill comes first; text
    // before vouched has passed its member's checks.
    std::memcpy(dst, held_, held_len_);
    std::size_t got = held_len_;
    std::size_t vouched = 0;
    held_len_ = 0;
    while (got < room) {
      if (!in_member_) {
        if (in_.pos == in_.end && !packed_more(in_)) return {got, in_.failed ? text_outcome::broken : text_outcome::end};
        start_member();
      }
      const std::size_t had = in_.end - in_.pos;
      st_.next_in = in_.buf + in_.pos;
      st_.avail_in = static_cast<std::uint32_t>(had);
      st_.next_out = reinterpret_cast<std::uint8_t*>(dst + got);
      st_.avail_out = static_cast<std::uint32_t>(room - got);
      const std::uint32_t out_room = st_.avail_out;
      const int rc = isal_inflate(&st_);
      // On a fault inflate may leave avail_in above what it was given (it
      // hands back bits it had read ahead): the input position never goes
      // back, nor past the bytes there are.
      const std::size_t used = st_.avail_in <= had ? had - st_.avail_in : 0;
      const std::size_t made = st_.avail_out <= out_room ? out_room - st_.avail_out : 0;
      in_.pos += used;
      got += made;
      // A failed CRC-32 or length says that the text went wrong somewhere,
      // not where: it all goes out, as from gzip -d.
      if (rc == ISAL_INCORRECT_CHECKSUM) return {got, text_outcome::broken};
      if (rc != ISAL_DECOMP_OK) return {trusted(dst, vouched, got), text_outcome::broken};
      if (st_.block_state == ISAL_BLOCK_FINISH) {
        in_member_ = false;
        vouched = got;
        continue;
      }
      // Inflate keeps input bits and pending output of its own, so only a
      // call that moved nothing at all needs more input.
      if (used == 0 && made == 0) {
        if (in_.pos < in_.end) return {trusted(dst, vouched, got), text_outcome::broken};
        // Cut short: inflate hands out only codes it has read whole, so
        // nothing of this text was made up.
        if (!packed_more(in_)) return {got, text_outcome::broken};
      }
    }
    const std::size_t out = std::max(vouched, got - gzip_held_back);
    held_len_ = got - out;
    std::memcpy(held_, dst + out, held_len_);
    return {out, text_outcome::more};
  }

 private:
  void start_member() {
    isal_inflate_init(&st_);
    st_.crc_flag = ISAL_GZIP;
    in_member_ = true;
  }

  // How much of the text in [0, got) may go out when inflate has found a
  // fault: what its member's checks vouched for, and what is further than
  // gzip_held_back before the fault. A stored block is copied as it stands,
  // so text found byte for byte in the input just before the fault came
  // through no decoding, and goes out whole.
  std::size_t trusted(const char* dst, std::size_t vouched, std::size_t got) const {
    const std::size_t out = std::max(vouched, got >= gzip_held_back ? got - gzip_held_back : 0);
    const std::size_t n = got - out;
    if (n < verbatim_least) return out;
    for (std::size_t at = in_.pos; at >= n && at + header_reach >= in_.pos; --at)
      if (std::memcmp(in_.buf + at - n, dst + out, n) == 0) return got;
    return out;
  }

  packed_input& in_;
  // Zeroed: on a damaged stream inflate may copy from its own buffers
  // before they hold text, and those must not be what the heap left.
  inflate_state st_{};
  bool in_member_ = false;
  std::size_t held_len_ = 0;
  char held_[gzip_held_back];
};

}  // namespace

text_engine* make_gzip_engine(packed_input& in) { return new (std::nothrow) gzip_engine(in); }
