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

/// Right-aligned decimal in width columns, wider when needed. The digits
/// are counted first and then written in place, last one first: a copy
/// from a scratch buffer written a byte at a time would wait for those
/// stores to land.
inline char* put_padded(char* out, std::size_t value, int width) {
  int n = 1;
  for (std::size_t bound = 10; n < 20 && value >= bound; bound *= 10) ++n;
  for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
  char* d = out + n;
  do {
    *--d = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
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
    // The text line is the one most runs write, and stays inline.
    if (format_ == output_format::text)
      text_line(motif, k, first, copies);
    else
      format_line(motif, k, first, copies);
    ++rows_;
  }

  void flush() {
    if (used_ > 0) put_bytes(out_, buf_, used_);
    used_ = 0;
  }

 private:
  void text_line(const char* motif, int k, std::size_t first, std::size_t copies) {
    char* p = put_literal(buf_ + used_, "Accession: ");
    p = put_name(p);
    p = put_literal(p, " Start: ");
    p = put_padded(p, first + 1, 7);
    p = put_literal(p, " End: ");
    p = put_padded(p, first + copies * static_cast<std::size_t>(k), 7);
    p = put_literal(p, " <<<<<<");
    p -= longest_motif - k;
    p = put_motif(p, motif, k);
    p = put_literal(p, ">>>>>>");
    p -= longest_motif - k;
    p = put_literal(p, " repeated ");
    p = put_padded(p, copies, 3);
    p = put_literal(p, " times.\n");
    used_ = static_cast<std::size_t>(p - buf_);
  }

  /// The TSV, BED and GFF3 rows.
  void format_line(const char* motif, int k, std::size_t first, std::size_t copies);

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

  // The feature number rows_ + 1, counted on in decimal in id_, the digits
  // right-aligned: no division per row.
  char* put_next_id(char* p) {
    char* d = id_ + sizeof id_ - 1;
    while (*d == '9') *d-- = '0';
    if (d < id_first_) id_first_ = d;
    *d = *d == ' ' ? '1' : static_cast<char>(*d + 1);
    const std::size_t n = static_cast<std::size_t>(id_ + sizeof id_ - id_first_);
    std::memcpy(p, id_first_, n);
    return p + n;
  }

  static constexpr std::size_t longest_rest = 200;  // a row but its name
  std::FILE* out_;
  std::string_view name_;
  output_format format_;
  bool escape_ = false;    // GFF3, and the name has bytes to percent-encode
  std::size_t name_size_;  // bytes of the name as written
  std::uint64_t* rows_before_;  // where the count goes back, or null
  std::uint64_t rows_;          // rows of the run so far
  char id_[24];                 // rows_ in decimal, right-aligned
  char* id_first_;
  std::size_t used_ = 0;
  char buf_[std::size_t{1} << 16];
};

#endif
