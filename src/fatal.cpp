#include "fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

fatal_error::fatal_error(const char* message) noexcept {
  const std::size_t n = std::strlen(message);
  if (n < sizeof short_) {
    std::memcpy(short_, message, n + 1);
    return;
  }
  std::memcpy(short_, message, sizeof short_ - 1);
  short_[sizeof short_ - 1] = '\0';
  if (char* whole = static_cast<char*>(std::malloc(n + 1))) {
    std::memcpy(whole, message, n + 1);
    // Should the count block fail, the pointer's deleter has freed whole
    // and the message stays cut.
    try {
      long_ = std::shared_ptr<char>(whole, std::free);
    } catch (const std::bad_alloc&) {
    }
  }
}

[[noreturn]] void fatal(const char* message) { throw fatal_error(message); }

namespace {

fatal_error vformat(const char* fmt, std::va_list args) {
  // Room for every message but one naming a long file or value; that one
  // gets a buffer of its own, or is cut if even that much memory is gone.
  char text[256];
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(text, sizeof text, fmt, args);
  if (n >= static_cast<int>(sizeof text)) {
    if (char* whole = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1))) {
      std::vsnprintf(whole, static_cast<std::size_t>(n) + 1, fmt, again);
      va_end(again);
      fatal_error e(whole);
      std::free(whole);
      return e;
    }
  }
  va_end(again);
  return fatal_error(text);
}

}  // namespace

[[noreturn]] void fatalf(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  fatal_error e = vformat(fmt, args);
  va_end(args);
  throw e;
}

[[noreturn]] void fatalf_with(fatal_detail detail, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  fatal_error e = vformat(fmt, args);
  va_end(args);
  throw e.with(detail);
}

void write_error_line(const fatal_error& e) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nERROR: %s\n", e.message());
}
