/*
 * Turns repeat rows into lines of TSV, BED or GFF3 and writes them to a C stream. Each line is
 * built in the sink's own buffer, with used_ marking where the next one goes, while long names go
 * straight to the stream in pieces. For GFF3, names are percent-escaped and rows numbered, and the
 * count passes from one sink to the next through rows_before, so a sink must be gone before its
 * successor is made.
 */
#include "report.h"


void put_bytes(std::FILE* out, const char* p, std::size_t n) {
#if KALMOT_HAVE_FWRITE_UNLOCKED
  // Takes no stream lock, so no other thread may use out meanwhile.
  fwrite_unlocked(p, 1, n, out);
#else
  std::fwrite(p, 1, n, out);
#endif
}

void write_format_header(std::FILE* out, output_format format) {
  if (format == output_format::tsv) std::fputs("record\tstart\tend\tmotif\tlength\tcopies\n", out);
  if (format == output_format::gff3) std::fputs("##gff-version 3\n", out);
}

namespace {

bool seqid_byte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating zero, so without the second test a zero byte would pass
  // unescaped.
  return std::strchr(".:^*$@!+_?-|", c) != nullptr && c != '\0';
}

}  // namespace

// Must agree with put_gff3_seqid byte for byte: "a b" gives 5, for a%20b.
std::size_t gff3_seqid_size(std::string_view name) {
  std::size_t n = 0;
  for (char c : name) n += seqid_byte(static_cast<unsigned char>(c)) ? 1 : 3;
  return n;
}

char* put_gff3_seqid(char* out, std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (seqid_byte(u)) {
      *out++ = c;
      continue;
    }
    *out++ = '%';
    *out++ = hex[u >> 4];
    *out++ = hex[u & 15];
  }
  return out;
}

report_sink::report_sink(std::FILE* out, std::string_view acc, output_format format, std::uint64_t* rows_before)
    : out_(out),
      name_(acc),
      format_(format),
      name_size_(acc.size()),
      rows_before_(rows_before),
      rows_(rows_before ? *rows_before : 0) {
  id_first_ = id_ + sizeof id_;
  // Only GFF3 numbers its rows; a run of a million short records makes as
  // many sinks, so the others skip the setup.
  if (format != output_format::gff3) return;
  name_size_ = gff3_seqid_size(acc);
  // An escape adds two bytes, so equal sizes mean the name can go out as it is.
  escape_ = name_size_ != acc.size();
  // 24 columns hold any 64-bit count with room for a carry.
  std::memset(id_, ' ', sizeof id_);
  std::uint64_t n = rows_;
  // Digits are laid down from the end of id_ backwards; do-while so that a count of 0 still gives
  // one digit.
  do {
    *--id_first_ = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
}

report_sink::~report_sink() {
  flush();
  if (rows_before_) *rows_before_ = rows_;
}

void report_sink::put_long_name() {
  if (!escape_) return put_bytes(out_, name_.data(), name_.size());
  // A byte grows to three at most, so 1024 name bytes always fit.
  char piece[3 * 1024];
  for (std::size_t at = 0; at < name_.size(); at += 1024) {
    const char* end = put_gff3_seqid(piece, name_.substr(at, 1024));
    put_bytes(out_, piece, static_cast<std::size_t>(end - piece));
  }
}

void report_sink::format_line(const char* motif, int k, std::size_t first, std::size_t copies) {
  // first counts from 0. With first = 9, k = 2 and copies = 4, start is 10 and end 17; BED writes
  // 9 and 17, as its end is exclusive.
  const std::size_t start = first + 1, end = first + copies * static_cast<std::size_t>(k);
  char* p = buf_ + used_;
  p = put_name(p);
  switch (format_) {
    case output_format::text:
      break;
    case output_format::tsv:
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
      break;
    case output_format::bed:
      *p++ = '\t';
      p = put_padded(p, first, 0);
      *p++ = '\t';
      p = put_padded(p, end, 0);
      p = put_literal(p, "\t(");
      p = put_motif(p, motif, k);
      *p++ = ')';
      p = put_padded(p, copies, 0);
      break;
    case output_format::gff3:
      p = put_literal(p, "\tkalmot\tmicrosatellite\t");
      p = put_padded(p, start, 0);
      *p++ = '\t';
      p = put_padded(p, end, 0);
      p = put_literal(p, "\t.\t.\t.\tID=str");
      p = put_next_id(p);
      p = put_literal(p, ";motif=");
      p = put_motif(p, motif, k);
      p = put_literal(p, ";copies=");
      p = put_padded(p, copies, 0);
      break;
  }
  *p++ = '\n';
  used_ = static_cast<std::size_t>(p - buf_);
}
