// Plain text read ahead on a thread of its own: the engine only reads, so
// that the reader's thread spends its time on the lines alone.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

#include "packed_input.h"
#include "text_engine.h"

namespace {

class plain_engine final : public text_engine {
 public:
  explicit plain_engine(packed_input& in) : in_(in) {}

  text_result fill(char* dst, std::size_t room) override {
    // First what the sniffer read, then straight from the descriptor.
    std::size_t got = std::min(room, in_.end - in_.pos);
    std::memcpy(dst, in_.buf + in_.pos, got);
    in_.pos += got;
    if (in_.at_end && in_.pos == in_.end) return {got, text_outcome::end};
    while (got < room) {
      const ssize_t n = ::read(in_.fd, dst + got, room - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0) {
        in_.at_end = true;
        return {got, text_outcome::end};
      } else if (errno != EINTR) {
        in_.failed = true;
        return {got, text_outcome::broken};
      }
    }
    return {got, text_outcome::more};
  }

 private:
  packed_input& in_;
};

}  // namespace

text_engine* make_plain_engine(packed_input& in) { return new (std::nothrow) plain_engine(in); }
