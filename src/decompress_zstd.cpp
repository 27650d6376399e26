// zstd through libzstd's streaming decoder: frames (skippable ones
// included) one after another.
#include <algorithm>
#include <cstring>
#include <new>

// For ZSTD_createDCtx_advanced, ZSTD_nextInputType and ZSTD_WINDOWLOG_MAX.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include "packed_input.h"
#include "text_engine.h"
#include "thread_memory.h"

namespace {

text_outcome fault_of(std::size_t r) {
  return ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation ? text_outcome::no_memory : text_outcome::broken;
}

class zstd_engine final : public text_engine {
 public:
  zstd_engine(packed_input& in, ZSTD_DCtx* ctx, char* last) : in_(in), ctx_(ctx), last_(last) {}
  ~zstd_engine() override {
    ZSTD_freeDCtx(ctx_);
    delete[] last_;
  }
  zstd_engine(const zstd_engine&) = delete;
  zstd_engine& operator=(const zstd_engine&) = delete;

  // A call that fails leaves the output position where the call found it,
  // so whatever text the call had already moved out would be lost with it:
  // up to a whole fill of blocks decoded correctly before the damaged one.
  // So a call either moves text out (and is given no input, so decodes
  // nothing) or decodes (and is given no room, so moves nothing out): the
  // decoder keeps each block's text in its own buffer until the next call,
  // and the text of every block before a fault goes out, none of the
  // block that failed.
  text_result fill(char* dst, std::size_t room) override {
    std::size_t got = take_last(dst, room);
    for (;;) {
      if (got == room) return {got, text_outcome::more};
      ZSTD_outBuffer ob{dst + got, room - got, 0};
      text_outcome o = move_out(ob);
      got += ob.pos;
      if (o != text_outcome::more) return {got, o};
      if (got == room) return {got, text_outcome::more};
      if (!have_input()) {
        if (in_.failed || !between_frames_) return {got, text_outcome::broken};
        return {got, text_outcome::end};
      }
      const std::size_t at = in_.pos;
      o = decode();
      if (o == text_outcome::more && ZSTD_nextInputType(ctx_) == ZSTDnit_checksum) o = check_last_block();
      if (o != text_outcome::more) return {got, o};
      got += take_last(dst + got, room - got);
      // libzstd gives up by itself on calls that make no headway, but not
      // in the frames of its legacy formats, which it decodes apart.
      stuck_ = ob.pos == 0 && in_.pos == at ? stuck_ + 1 : 0;
      if (stuck_ > 4) return {got, text_outcome::broken};
    }
  }

 private:
  // Moves out decoded text, decoding nothing; more: no fault.
  text_outcome move_out(ZSTD_outBuffer& ob) {
    ZSTD_inBuffer none{&no_input_, 0, 0};
    const std::size_t r = ZSTD_decompressStream(ctx_, &ob, &none);
    if (ZSTD_isError(r)) return fault_of(r);
    // 0: a frame is done and all its text is out. A call that did nothing
    // says nothing of where the stream stands.
    if (ob.pos > 0) between_frames_ = r == 0;
    return text_outcome::more;
  }

  // Decodes the next piece of input, a block at most, moving nothing out.
  text_outcome decode() {
    ZSTD_outBuffer none{last_, 0, 0};
    ZSTD_inBuffer ib{in_.buf + in_.pos, in_.end - in_.pos, 0};
    const std::size_t r = ZSTD_decompressStream(ctx_, &none, &ib);
    if (ZSTD_isError(r)) return fault_of(r);
    // A call that ends a frame whose text is not all out yet hands its
    // last input byte back, so it may seem to take none.
    in_.pos += ib.pos;
    between_frames_ = r == 0;
    return text_outcome::more;
  }

  bool have_input() { return in_.pos < in_.end || packed_more(in_); }

  // A frame's last block waits for the frame's checksum, so that a frame
  // of one block (a small file, or any frame of a file cut into many)
  // hands out no text that its checksum finds wrong.
  text_outcome check_last_block() {
    ZSTD_outBuffer ob{last_, ZSTD_BLOCKSIZE_MAX, 0};
    text_outcome o = move_out(ob);
    while (o == text_outcome::more && ZSTD_nextInputType(ctx_) == ZSTDnit_checksum) {
      // Cut short before it, the text stays unchecked and is dropped.
      if (!have_input()) return text_outcome::broken;
      o = decode();
    }
    if (o != text_outcome::more) return o;
    last_len_ = ob.pos;
    last_taken_ = 0;
    return o;
  }

  // The checked text of a last block, as much as fits.
  std::size_t take_last(char* dst, std::size_t room) {
    const std::size_t n = std::min(room, last_len_ - last_taken_);
    std::memcpy(dst, last_ + last_taken_, n);
    last_taken_ += n;
    return n;
  }

  packed_input& in_;
  ZSTD_DCtx* ctx_;
  char* last_;  // ZSTD_BLOCKSIZE_MAX bytes
  std::size_t last_len_ = 0;
  std::size_t last_taken_ = 0;
  bool between_frames_ = false;  // the input so far ends with a whole frame
  int stuck_ = 0;                // rounds in a row that moved nothing
  static constexpr unsigned char no_input_ = 0;
};

}  // namespace

text_engine* make_zstd_engine(packed_input& in) {
  // The window buffers are allocated with the first frame, on whichever
  // thread unpacks it.
  const ZSTD_customMem mem{[](void*, std::size_t n) { return thread_alloc(n); },
                           [](void*, void* p) { thread_free(p); }, nullptr};
  ZSTD_DCtx* ctx = ZSTD_createDCtx_advanced(mem);
  if (!ctx) return nullptr;
  // Frames with windows beyond the default 128 MiB (zstd --long, common for
  // genomes) are read too, up to zstd's own limit: the window's memory is
  // asked for as the frame starts, and a refusal is "No Memory", not a
  // damaged file.
  char* last = new (std::nothrow) char[ZSTD_BLOCKSIZE_MAX];
  auto* e = last && !ZSTD_isError(ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX))
                ? new (std::nothrow) zstd_engine(in, ctx, last)
                : nullptr;
  if (!e) {
    ZSTD_freeDCtx(ctx);
    delete[] last;
  }
  return e;
}
