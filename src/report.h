// The report rows in each output format, formatted by hand into a buffer
// that goes out in large pieces: a genome can give millions of rows, and
// printf per field would cost more than the scan that found them.
#ifndef KALMOT_REPORT_H
#define KALMOT_REPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "options.h"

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

/// What a format writes once the input is open, before any row: the TSV
/// column names, the GFF3 version line; nothing for text and BED.
void write_format_header(std::FILE* out, output_format format);

/// name as a GFF3 seqid: every byte outside a-z A-Z 0-9 . : ^ * $ @ ! + _ ? - |
/// percent-encoded (%09 for a tab).
std::size_t gff3_seqid_size(std::string_view name);
char* put_gff3_seqid(char* out, std::string_view name);

/// The report rows of one pass over a record.
class report_sink {
 public:
  /// rows_before: rows of the run before this record (GFF3 numbers its
  /// features from it), counted on; null: count from 0.
  report_sink(std::FILE* out, std::string_view acc, output_format format = output_format::text,
              std::uint64_t* rows_before = nullptr);
  report_sink(const report_sink&) = delete;
  report_sink& operator=(const report_sink&) = delete;
  ~report_sink();

  /// One row for copies of the k-letter motif from the 0-based position
  /// first. Text: "Accession: X Start:       1 End:       8 <<ac>> repeated
  /// 4 times.", the motif between k angle brackets.
  void line(const char* motif, int k, std::size_t first, std::size_t copies) {
    if (used_ + name_size_ + longest_rest > sizeof buf_) flush();
    const std::size_t start = first + 1, end = first + copies * static_cast<std::size_t>(k);
    char* p = buf_ + used_;
    switch (format_) {
      case output_format::text:
        p = put_literal(p, "Accession: ");
        p = put_name(p);
        p = put_literal(p, " Start: ");
        p = put_padded(p, start, 7);
        p = put_literal(p, " End: ");
        p = put_padded(p, end, 7);
        p = put_literal(p, " <<<<<<");
        p -= longest_motif - k;
        p = put_motif(p, motif, k);
        p = put_literal(p, ">>>>>>");
        p -= longest_motif - k;
        p = put_literal(p, " repeated ");
        p = put_padded(p, copies, 3);
        p = put_literal(p, " times.\n");
        break;
      case output_format::tsv:
        p = put_name(p);
        *p++ = '\t';
        p = put_padded(p, start, 0);
        *p++ = '\t';
        p = put_padded(p, end, 0);
        *p++ = '\t';
        p = put_motif(p, motif, k);
        *p++ = '\t';
        *p++ = static_cast<char>('0' + k);
        *p++ = '\t';
        p = put_padded(p, copies, 0);
        *p++ = '\n';
        break;
      case output_format::bed:
        p = put_name(p);
        *p++ = '\t';
        p = put_padded(p, first, 0);
        *p++ = '\t';
        p = put_padded(p, end, 0);
        p = put_literal(p, "\t(");
        p = put_motif(p, motif, k);
        *p++ = ')';
        p = put_padded(p, copies, 0);
        *p++ = '\n';
        break;
      case output_format::gff3:
        p = put_name(p);
        p = put_literal(p, "\tkalmot\tmicrosatellite\t");
        p = put_padded(p, start, 0);
        *p++ = '\t';
        p = put_padded(p, end, 0);
        p = put_literal(p, "\t.\t.\t.\tID=str");
        p = put_padded(p, static_cast<std::size_t>(*rows_ + 1), 0);
        p = put_literal(p, ";motif=");
        p = put_motif(p, motif, k);
        p = put_literal(p, ";copies=");
        p = put_padded(p, copies, 0);
        *p++ = '\n';
        break;
    }
    ++*rows_;
    used_ = static_cast<std::size_t>(p - buf_);
  }

  void flush() {
    if (used_ > 0) put_bytes(out_, buf_, used_);
    used_ = 0;
  }

 private:
  static char* put_motif(char* p, const char* motif, int k) {
    for (int i = 0; i < k; ++i) *p++ = motif[i];
    return p;
  }

  char* put_name(char* p) {
    if (name_size_ + longest_rest <= sizeof buf_) {
      if (escape_) return put_gff3_seqid(p, name_);
      if (!name_.empty()) std::memcpy(p, name_.data(), name_.size());
      return p + name_.size();
    }
    // A name longer than the buffer goes out by itself.
    put_bytes(out_, buf_, static_cast<std::size_t>(p - buf_));
    put_long_name();
    return buf_;
  }
  void put_long_name();

  static constexpr std::size_t longest_rest = 200;  // a row but its name
  std::FILE* out_;
  std::string_view name_;
  output_format format_;
  bool escape_ = false;    // GFF3, and the name has bytes to percent-encode
  std::size_t name_size_;  // bytes of the name as written
  std::uint64_t own_rows_ = 0;
  std::uint64_t* rows_;
  std::size_t used_ = 0;
  char buf_[std::size_t{1} << 16];
};

#endif
