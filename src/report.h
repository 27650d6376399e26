// The report line, formatted by hand into a buffer that goes out in large
// pieces: a genome can give millions of lines, and printf per field would
// cost more than the scan that found them.
#ifndef KALMOT_REPORT_H
#define KALMOT_REPORT_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

/// Right-aligned decimal in width columns, wider when needed.
inline char* put_padded(char* out, std::size_t value, int width) {
  char digits[24];
  char* d = digits + sizeof digits;
  do {
    *--d = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const int n = static_cast<int>(digits + sizeof digits - d);
  for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
  std::memcpy(out, d, static_cast<std::size_t>(n));
  return out + n;
}

template <std::size_t n>
char* put_literal(char* out, const char (&text)[n]) {
  std::memcpy(out, text, n - 1);
  return out + n - 1;
}

/// Writes bytes to out; the lock-free form where the C library has one
/// (the program has one thread writing).
void put_bytes(std::FILE* out, const char* p, std::size_t n);

/// The report lines of one pass over a record.
class report_sink {
 public:
  report_sink(std::FILE* out, std::string_view acc) : out_(out), acc_(acc) {}
  report_sink(const report_sink&) = delete;
  report_sink& operator=(const report_sink&) = delete;
  ~report_sink() { flush(); }

  /// "Accession: X Start:       1 End:       8 <<ac>> repeated   4 times."
  /// for copies of the k-letter motif from the 0-based position first.
  void line(const char* motif, int k, std::size_t first, std::size_t copies) {
    if (used_ + acc_.size() + longest_rest > sizeof buf_) flush();
    char* p = put_literal(buf_ + used_, "Accession: ");
    if (acc_.size() + longest_rest <= sizeof buf_) {
      if (!acc_.empty()) std::memcpy(p, acc_.data(), acc_.size());
      p += acc_.size();
    } else {
      // A name longer than the buffer goes out by itself.
      put_bytes(out_, buf_, static_cast<std::size_t>(p - buf_));
      put_bytes(out_, acc_.data(), acc_.size());
      p = buf_;
    }
    p = put_literal(p, " Start: ");
    p = put_padded(p, first + 1, 7);
    p = put_literal(p, " End: ");
    p = put_padded(p, first + copies * static_cast<std::size_t>(k), 7);
    p = put_literal(p, " <<<<");
    p -= 4 - k;
    for (int i = 0; i < k; ++i) *p++ = motif[i];
    p = put_literal(p, ">>>>");
    p -= 4 - k;
    p = put_literal(p, " repeated ");
    p = put_padded(p, copies, 3);
    p = put_literal(p, " times.\n");
    used_ = static_cast<std::size_t>(p - buf_);
  }

  void flush() {
    if (used_ > 0) put_bytes(out_, buf_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t longest_rest = 160;  // a line but its name
  std::FILE* out_;
  std::string_view acc_;
  std::size_t used_ = 0;
  char buf_[std::size_t{1} << 16];
};

#endif
