// zstd through libzstd's streaming decoder: frames (skippable ones
// included) one after another.
#include <new>

#define ZSTD_STATIC_LINKING_ONLY  // for ZSTD_createDCtx_advanced
#include <zstd.h>
#include <zstd_errors.h>

#include "packed_input.h"
#include "text_engine.h"
#include "thread_memory.h"

namespace {

class zstd_engine final : public text_engine {
 public:
  zstd_engine(packed_input& in, ZSTD_DCtx* ctx) : in_(in), ctx_(ctx) {}
  ~zstd_engine() override { ZSTD_freeDCtx(ctx_); }
  zstd_engine(const zstd_engine&) = delete;
  zstd_engine& operator=(const zstd_engine&) = delete;

  text_result fill(char* dst, std::size_t room) override {
    std::size_t got = 0;
    while (got < room) {
      if (!in_frame_ && in_.pos == in_.end && !packed_more(in_))
        return {got, in_.failed ? text_outcome::broken : text_outcome::end};
      ZSTD_inBuffer ib{in_.buf + in_.pos, in_.end - in_.pos, 0};
      ZSTD_outBuffer ob{dst + got, room - got, 0};
      const std::size_t r = ZSTD_decompressStream(ctx_, &ob, &ib);
      in_.pos += ib.pos;
      got += ob.pos;
      if (ZSTD_isError(r)) {
        return {got, ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation ? text_outcome::no_memory
                                                                           : text_outcome::broken};
      }
      // 0: a frame is done and all its text is out.
      in_frame_ = r != 0;
      if (ib.pos == 0 && ob.pos == 0 && in_frame_) {
        if (in_.pos < in_.end) return {got, text_outcome::broken};
        if (!packed_more(in_)) return {got, text_outcome::broken};
      }
    }
    return {got, text_outcome::more};
  }

 private:
  packed_input& in_;
  ZSTD_DCtx* ctx_;
  bool in_frame_ = true;
};

}  // namespace

text_engine* make_zstd_engine(packed_input& in) {
  // The window buffers are allocated with the first frame, on whichever
  // thread unpacks it.
  const ZSTD_customMem mem{[](void*, std::size_t n) { return thread_alloc(n); },
                           [](void*, void* p) { thread_free(p); }, nullptr};
  ZSTD_DCtx* ctx = ZSTD_createDCtx_advanced(mem);
  if (!ctx) return nullptr;
  auto* e = new (std::nothrow) zstd_engine(in, ctx);
  if (!e) ZSTD_freeDCtx(ctx);
  return e;
}
