// bzip2 through libbz2: one stream after another, as bzip2 -d reads the
// output of parallel compressors or of files joined with cat.
#include <new>

#include <bzlib.h>

#include "packed_input.h"
#include "text_engine.h"
#include "thread_memory.h"

namespace {

// Turns compressed bytes from the shared input into text in the caller's buffer, one bzip2 stream
// at a time. The maker calls start() before the first fill(); afterwards fill() itself releases a
// finished stream and starts the next. What libbz2 took moves the input position on, so each
// fill() resumes where the last stopped.
class bzip2_engine final : public text_engine {
 public:
  explicit bzip2_engine(packed_input& in) : in_(in) {}
  ~bzip2_engine() override {
    if (open_) BZ2_bzDecompressEnd(&b_);
  }
  bzip2_engine(const bzip2_engine&) = delete;
  bzip2_engine& operator=(const bzip2_engine&) = delete;

  bool start() {
    // The block buffers come with the stream header, and each stream after
    // the first starts anew: both on the unpacking thread.
    b_ = bz_stream{};
    b_.bzalloc = [](void*, int count, int size) -> void* {
      if (count < 0 || size < 0) return nullptr;
      // Both factors are widened first, so the product is not formed in int.
      return thread_alloc(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
    };
    b_.bzfree = [](void*, void* p) { thread_free(p); };
    open_ = BZ2_bzDecompressInit(&b_, 0, 0) == BZ_OK;
    in_stream_ = open_;
    return open_;
  }

  text_result fill(char* dst, std::size_t room) override {
    std::size_t got = 0;
    while (got < room) {
      if (!in_stream_) {
        // Input may run out normally only here, between streams; inside one, the same shortage is
        // broken.
        if (in_.pos == in_.end && !packed_more(in_))
          return {got, in_.failed ? text_outcome::broken : text_outcome::end};
        BZ2_bzDecompressEnd(&b_);
        open_ = false;
        if (!start()) return {got, text_outcome::no_memory};
      }
      const std::size_t had = in_.end - in_.pos;
      b_.next_in = reinterpret_cast<char*>(in_.buf + in_.pos);
      b_.avail_in = static_cast<unsigned>(had);
      b_.next_out = dst + got;
      b_.avail_out = static_cast<unsigned>(room - got);
      const unsigned out_room = b_.avail_out;
      const int rc = BZ2_bzDecompress(&b_);
      const std::size_t used = had - b_.avail_in;
      const std::size_t made = out_room - b_.avail_out;
      in_.pos += used;
      got += made;
      if (rc == BZ_STREAM_END) {
        // The ending call's text is already counted. If it also filled dst, this fill() returns
        // more, and the next returns 0 bytes with end when no input follows.
        in_stream_ = false;
        continue;
      }
      if (rc == BZ_MEM_ERROR) return {got, text_outcome::no_memory};
      if (rc != BZ_OK) return {got, text_outcome::broken};
      if (used == 0 && made == 0) {
        if (in_.pos < in_.end) return {got, text_outcome::broken};
        if (!packed_more(in_)) return {got, text_outcome::broken};
      }
    }
    return {got, text_outcome::more};
  }

 private:
  packed_input& in_;
  bz_stream b_{};
  // Says that b_ holds libbz2 state to release; it stays set after a stream's end, when in_stream_
  // is already false.
  bool open_ = false;
  bool in_stream_ = false;
};

}  // namespace

text_engine* make_bzip2_engine(packed_input& in) {
  auto* e = new (std::nothrow) bzip2_engine(in);
  if (e && !e->start()) {
    delete e;
    return nullptr;
  }
  return e;
}
