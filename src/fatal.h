// The one way a run ends early: a fault found anywhere is raised as a
// fatal_error and travels up to the run loop in main, which writes the
// report lines already made, then the ERROR line, and ends with status 255.
// Threads that unpack input never raise one: their faults travel with the
// text before them and are raised when the reader reaches them.
#ifndef KALMOT_FATAL_H
#define KALMOT_FATAL_H

#include <cstddef>
#include <memory>

/// What a fault knows beyond its message, for the hint main writes after
/// the ERROR line: which kind of fault, the byte it stopped on and the line.
struct fatal_detail {
  enum class kind : unsigned char { other, bad_base, no_record_start };
  kind what = kind::other;
  unsigned char byte = 0;  // the refused byte of a bad base
  long line_no = 0;
};

class fatal_error {
 public:
  /// The message as the ERROR line gives it. A message longer than the
  /// room inside goes on the heap, or is cut when no memory is left.
  explicit fatal_error(const char* message) noexcept;
  const char* message() const noexcept { return long_ ? long_.get() : short_; }
  const fatal_detail& detail() const noexcept { return detail_; }
  fatal_error& with(fatal_detail d) noexcept {
    detail_ = d;
    return *this;
  }

 private:
  char short_[256];
  fatal_detail detail_;
  std::shared_ptr<char> long_;
};

/// Raises the fatal error with this message. Never returns.
[[noreturn]] void fatal(const char* message);
/// fatal with a printf-style message.
[[noreturn]] void fatalf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// fatalf for a fault that carries its detail.
[[noreturn]] void fatalf_with(fatal_detail detail, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// Writes "\nERROR: message\n" to standard error, after flushing the report
/// lines already written: a reader of both streams sees everything that was
/// found up to the failure.
void write_error_line(const fatal_error& e);

/// The status a run that ended on a fatal error returns.
inline constexpr int fatal_status = 255;

#endif
