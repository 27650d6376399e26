// A record's name copied out of the line it came on, which the stream
// reuses: in a room of its own when it is short, as names nearly always are,
// on the heap when it is longer (with --long-names there is no limit).
#ifndef KALMOT_NAME_TEXT_H
#define KALMOT_NAME_TEXT_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fatal.h"

class name_text {
 public:
  name_text() = default;
  name_text(const name_text&) = delete;
  name_text& operator=(const name_text&) = delete;
  ~name_text() { std::free(heap_); }

  /// Copies token; a heap block that cannot be had ends the run naming line
  /// line_no.
  std::string_view keep(std::string_view token, long line_no) {
    size_ = token.size();
    if (token.size() <= sizeof room_) {
      at_ = room_;
      std::memcpy(room_, token.data(), token.size());
      return view();
    }
    if (token.size() > heap_room_) {
      char* grown = static_cast<char*>(std::realloc(heap_, token.size()));
      if (!grown) fatalf("No Memory for allocation of %ld line!", line_no);
      heap_ = grown;
      heap_room_ = token.size();
    }
    std::memcpy(heap_, token.data(), token.size());
    at_ = heap_;
    return view();
  }
  std::string_view view() const { return {at_, size_}; }

 private:
  char room_[128];
  char* heap_ = nullptr;
  std::size_t heap_room_ = 0;
  const char* at_ = room_;
  std::size_t size_ = 0;
};

#endif
