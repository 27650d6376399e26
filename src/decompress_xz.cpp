// xz through liblzma: concatenated streams and the padding between them,
// as xz -d reads them, with each block's integrity check.
#include <cstdint>
#include <new>

#include <lzma.h>

#include "packed_input.h"
#include "text_engine.h"
#include "thread_memory.h"

namespace {

// Unpacks xz input into the caller's buffer with one liblzma decoder that lives for the whole
// input and crosses stream borders by itself. start() must succeed before fill(), which feeds what
// the shared input holds and refills it only when a call moves nothing. Once the input is used up,
// finishing_ makes the remaining calls ask for the end.
class xz_engine final : public text_engine {
 public:
  explicit xz_engine(packed_input& in) : in_(in) {}
  ~xz_engine() override { lzma_end(&s_); }
  // s_ points to this object's own allocator_, so a copy would still use the first object's.
  xz_engine(const xz_engine&) = delete;
  xz_engine& operator=(const xz_engine&) = delete;

  bool start() {
    // Each stream and block allocates as it starts, on the unpacking thread.
    s_.allocator = &allocator_;
    // UINT64_MAX sets no memory limit, so a shortage shows up as a failed allocation.
    return lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
  }

  text_result fill(char* dst, std::size_t room) override {
    std::size_t got = 0;
    while (got < room) {
      const std::size_t had = in_.end - in_.pos;
      s_.next_in = in_.buf + in_.pos;
      s_.avail_in = had;
      s_.next_out = reinterpret_cast<std::uint8_t*>(dst + got);
      s_.avail_out = room - got;
      // Only LZMA_FINISH tells the decoder that no further stream follows.
      const lzma_ret rc = lzma_code(&s_, finishing_ ? LZMA_FINISH : LZMA_RUN);
      const std::size_t used = had - s_.avail_in;
      // Taken before got moves: with room 100, got 30 and 20 left over, made is 50.
      const std::size_t made = (room - got) - s_.avail_out;
      in_.pos += used;
      got += made;
      if (rc == LZMA_STREAM_END) return {got, text_outcome::end};
      if (rc == LZMA_MEM_ERROR) return {got, text_outcome::no_memory};
      if (rc != LZMA_OK) return {got, text_outcome::broken};
      if (used == 0 && made == 0 && !finishing_) {
        if (in_.pos < in_.end) return {got, text_outcome::broken};
        if (!packed_more(in_)) {
          if (in_.failed) return {got, text_outcome::broken};
          // The loop runs once more with no input: a complete file then gives LZMA_STREAM_END, a
          // truncated one an error or another idle call, both broken.
          finishing_ = true;
        }
      } else if (used == 0 && made == 0) {
        return {got, text_outcome::broken};
      }
    }
    return {got, text_outcome::more};
  }

 private:
  packed_input& in_;
  lzma_stream s_ = LZMA_STREAM_INIT;
  lzma_allocator allocator_{[](void*, std::size_t count, std::size_t size) -> void* {
                              // Dividing avoids an overflowing product; size is tested first so
                              // that it is never a zero divisor.
                              if (size && count > static_cast<std::size_t>(-1) / size) return nullptr;
                              return thread_alloc(count * size);
                            },
                            [](void*, void* p) { thread_free(p); }, nullptr};
  bool finishing_ = false;
};

}  // namespace

text_engine* make_xz_engine(packed_input& in) {
  auto* e = new (std::nothrow) xz_engine(in);
  if (e && !e->start()) {
    delete e;
    return nullptr;
  }
  return e;
}
