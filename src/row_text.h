// The text of report rows, formatted by hand into a buffer that goes out in
// large pieces: a genome can give millions of rows, and printf per field
// would cost more than the scan that found them. Each writer states the
// most bytes a row of its format takes beside the record's name.
#ifndef KALMOT_ROW_TEXT_H
#define KALMOT_ROW_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

/// The most bytes put_padded writes for any value.
inline constexpr std::size_t most_digits = 20;

/// The decimal digits of value: the bit length gives the count but for one
/// comparison with a power of ten (value | 1 leaves every answer as it is
/// and gives 0 one digit).
inline int decimal_digits(std::size_t value) {
  static constexpr std::uint64_t powers[20] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};
  const std::uint64_t v = static_cast<std::uint64_t>(value) | 1;
  const int t = ((64 - __builtin_clzll(v)) * 1233) >> 12;
  return t + (v >= powers[t]);
}

/// Right-aligned decimal in width columns, wider when needed. The digits
/// are counted first and then written in place, last ones first, two at a
/// time: a copy from a scratch buffer written a byte at a time would wait
/// for those stores to land.
inline char* put_padded(char* out, std::size_t value, int width) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const int n = decimal_digits(value);
  for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
  char* d = out + n;
  while (value >= 100) {
    const std::size_t two = value % 100;
    value /= 100;
    d -= 2;
    std::memcpy(d, pairs + 2 * two, 2);
  }
  if (value >= 10) {
    d -= 2;
    std::memcpy(d, pairs + 2 * value, 2);
  } else {
    *--d = static_cast<char>('0' + value);
  }
  return out + n;
}

template <std::size_t n>
char* put_literal(char* out, const char (&text)[n]) {
  std::memcpy(out, text, n - 1);
  return out + n - 1;
}

inline char* put_bases(char* out, const char* bases, int k) {
  for (int i = 0; i < k; ++i) *out++ = bases[i];
  return out;
}

/// Writes bytes to out; the lock-free form where the C library has one
/// (the program has one thread writing).
void put_bytes(std::FILE* out, const char* p, std::size_t n);

/// The rows of one record on their way to the stream. Nothing goes out
/// before flush: a record whose scan fails on the way leaves no rows.
/// Without a stream the rows stay in memory that grows (held), for the
/// thread that writes them out in turn: formatted once, and never copied
/// on the way.
class row_buffer {
 public:
  explicit row_buffer(std::FILE* out) : out_(out) {}
  ~row_buffer() {
    if (buf_ != own_) std::free(buf_);
  }
  row_buffer(const row_buffer&) = delete;
  row_buffer& operator=(const row_buffer&) = delete;

  /// Where a row goes that takes at most name_size + bound bytes.
  char* room(std::size_t name_size, std::size_t bound) {
    if (used_ + name_size + bound > size_) make_room(name_size + bound);
    return buf_ + used_;
  }
  /// The row written up to end.
  void done(char* end) { used_ = static_cast<std::size_t>(end - buf_); }

  /// The name at p, the start of a row: copied when it fits beside a row
  /// of bound bytes; a longer one goes out by itself, with what was before
  /// it, through write_long (called with the stream), and the row goes on
  /// at the buffer's start. Held rows always have the room.
  template <class Put, class WriteLong>
  char* put_name(char* p, std::size_t name_size, std::size_t bound, Put put, WriteLong write_long) {
    if (name_size + bound <= size_) return put(p);
    put_bytes(out_, buf_, static_cast<std::size_t>(p - buf_));
    write_long(out_);
    return buf_;
  }

  /// Room for n bytes at p, within a row (n at most the buffer's size):
  /// what was before p goes out when they would not fit. One test where a
  /// row's wide columns are each known to fit.
  char* reserve(char* p, std::size_t n) {
    if (static_cast<std::size_t>(buf_ + size_ - p) >= n) return p;
    done(p);
    make_room(n);
    return buf_ + used_;
  }

  /// put_name for a name written as it stands.
  char* put_plain_name(char* p, std::string_view name, std::size_t bound) {
    return put_name(
        p, name.size(), bound,
        [&](char* at) {
          if (!name.empty()) std::memcpy(at, name.data(), name.size());
          return at + name.size();
        },
        [&](std::FILE* out) { put_bytes(out, name.data(), name.size()); });
  }

  void flush() {
    if (!out_) return;
    if (used_ > 0) put_bytes(out_, buf_, used_);
    used_ = 0;
  }

  /// Rows formatted elsewhere, after those in the buffer.
  void put_text(std::string_view text) {
    if (!out_) {
      char* p = room(text.size(), 0);
      if (!text.empty()) std::memcpy(p, text.data(), text.size());
      used_ += text.size();
      return;
    }
    flush();
    put_bytes(out_, text.data(), text.size());
  }

  /// The n bytes at data written at p, within a row: copied when they fit
  /// beside bound bytes more, else they go out by themselves, with what
  /// was before them, and the row goes on at the buffer's start.
  char* put_any(char* p, const char* data, std::size_t n, std::size_t bound) {
    done(p);
    p = room(n, bound);
    if (n + bound <= size_) {
      if (n > 0) std::memcpy(p, data, n);
      return p + n;
    }
    flush();
    put_bytes(out_, data, n);
    return buf_;
  }

  /// The rows held, without a stream.
  std::string_view held() const { return {buf_, used_}; }
  void clear_held() { used_ = 0; }

 private:
  // n more bytes after used_: the stream takes what is there, or held
  // rows get more memory.
  void make_room(std::size_t n);

  std::FILE* out_;
  std::size_t used_ = 0;
  std::size_t size_ = sizeof own_;
  char* buf_ = own_;
  char own_[std::size_t{1} << 16];
};

#endif
