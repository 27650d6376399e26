#include "report.h"


void put_bytes(std::FILE* out, const char* p, std::size_t n) {
#if KALMOT_HAVE_FWRITE_UNLOCKED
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
  return std::strchr(".:^*$@!+_?-|", c) != nullptr && c != '\0';
}

}  // namespace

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
    : out_(out), name_(acc), format_(format), name_size_(acc.size()), rows_(rows_before ? rows_before : &own_rows_) {
  if (format == output_format::gff3) {
    name_size_ = gff3_seqid_size(acc);
    escape_ = name_size_ != acc.size();
  }
}

report_sink::~report_sink() { flush(); }

void report_sink::put_long_name() {
  if (!escape_) return put_bytes(out_, name_.data(), name_.size());
  char piece[3 * 1024];
  for (std::size_t at = 0; at < name_.size(); at += 1024) {
    const char* end = put_gff3_seqid(piece, name_.substr(at, 1024));
    put_bytes(out_, piece, static_cast<std::size_t>(end - piece));
  }
}
