// gzip through ISA-L's inflate, streaming: every member in turn, as gzip -d
// reads a multi-member or bgzip file.
#include <cstdint>
#include <new>

#include <isa-l/igzip_lib.h>

#include "packed_input.h"
#include "text_engine.h"

namespace {

class gzip_engine final : public text_engine {
 public:
  explicit gzip_engine(packed_input& in) : in_(in) { start_member(); }

  text_result fill(char* dst, std::size_t room) override {
    std::size_t got = 0;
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
      const std::size_t used = had - st_.avail_in;
      const std::size_t made = out_room - st_.avail_out;
      in_.pos += used;
      got += made;
      if (rc != ISAL_DECOMP_OK) return {got, text_outcome::broken};
      if (st_.block_state == ISAL_BLOCK_FINISH) {
        in_member_ = false;
        continue;
      }
      // Inflate keeps input bits and pending output of its own, so only a
      // call that moved nothing at all needs more input.
      if (used == 0 && made == 0) {
        if (in_.pos < in_.end) return {got, text_outcome::broken};
        if (!packed_more(in_)) return {got, text_outcome::broken};
      }
    }
    return {got, text_outcome::more};
  }

 private:
  void start_member() {
    isal_inflate_init(&st_);
    st_.crc_flag = ISAL_GZIP;
    in_member_ = true;
  }

  packed_input& in_;
  // Zeroed: on a damaged stream inflate may copy from its own buffers
  // before they hold text, and those must not be what the heap left.
  inflate_state st_{};
  bool in_member_ = false;
};

}  // namespace

text_engine* make_gzip_engine(packed_input& in) { return new (std::nothrow) gzip_engine(in); }
