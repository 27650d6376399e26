/*
 * Turns repeat rows into GFF3 text through a row buffer. Starting a record only notes its name,
 * bases and length; the first batch that holds rows then puts out the region line, and each row
 * follows as one feature line. The feature number is kept as decimal text and runs on across
 * records.
 */
#include "gff3_writer.h"

#include <cstring>

namespace {

bool seqid_byte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminator of its list, so a zero byte has to be refused separately.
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

// The digits hold the last number used: 41 rows before make the first ID 42, and 0 still stores
// one digit, so numbering starts at 1.
gff3_writer::gff3_writer(std::FILE* out, std::uint64_t rows_before) : out_(out), rows_(out), name_size_(0) {
  std::memset(id_, ' ', sizeof id_);
  id_first_ = id_ + sizeof id_;
  do {
    *--id_first_ = static_cast<char>('0' + rows_before % 10);
    rows_before /= 10;
  } while (rows_before != 0);
}

void gff3_writer::begin_run() { std::fputs("##gff-version 3\n", out_); }

void gff3_writer::begin_record(const record& r) {
  name_ = r.row_name();
  // Only a pointer is kept, so the bases must stay in place until the record's rows are written.
  bases_ = r.bases.data();
  name_size_ = gff3_seqid_size(name_);
  // Encoding only lengthens a name, so equal sizes mean that no byte needs it.
  escape_ = name_size_ != name_.size();
  length_ = r.bases.size();
  region_due_ = true;
}

// gt gff3validator and other readers want each seqid introduced with its
// length; a record without rows needs none.
void gff3_writer::put_sequence_region() {
  region_due_ = false;
  char* p = rows_.room(name_size_, row_bound);
  p = put_literal(p, "##sequence-region ");
  p = put_name(p);
  p = put_literal(p, " 1 ");
  p = put_padded(p, length_, 0);
  *p++ = '\n';
  rows_.done(p);
}

void gff3_writer::put_long_name(std::FILE* out) const {
  if (!escape_) return put_bytes(out, name_.data(), name_.size());
  // Each name byte becomes at most three, so 1024 of them fit.
  char piece[3 * 1024];
  for (std::size_t at = 0; at < name_.size(); at += 1024) {
    const char* end = put_gff3_seqid(piece, name_.substr(at, 1024));
    put_bytes(out, piece, static_cast<std::size_t>(end - piece));
  }
}

// Adds one in place: from 99 both nines turn to 0 and the blank before them becomes 1, giving 100.
char* gff3_writer::put_next_id(char* p) {
  char* d = id_ + sizeof id_ - 1;
  while (*d == '9') *d-- = '0';
  if (d < id_first_) id_first_ = d;
  *d = *d == ' ' ? '1' : static_cast<char>(*d + 1);
  const std::size_t n = static_cast<std::size_t>(id_ + sizeof id_ - id_first_);
  std::memcpy(p, id_first_, n);
  return p + n;
}

char* gff3_writer::put_name(char* p) {
  return rows_.put_name(
      p, name_size_, row_bound,
      [&](char* at) {
        if (escape_) return put_gff3_seqid(at, name_);
        if (!name_.empty()) std::memcpy(at, name_.data(), name_.size());
        return at + name_.size();
      },
      [&](std::FILE* out) { put_long_name(out); });
}

void gff3_writer::write(std::span<const repeat_row> rows) {
  if (region_due_ && !rows.empty()) put_sequence_region();
  for (const repeat_row& row : rows) {
    char* p = rows_.room(name_size_, row_bound);
    p = put_name(p);
    p = put_literal(p, "\tkalmot\tmicrosatellite\t");
    p = put_padded(p, row.start + 1, 0);
    *p++ = '\t';
    // Rows count from 0, GFF3 from 1 with the end included: start 10 with 5 copies of 2 bases
    // gives 11 to 20.
    p = put_padded(p, row.start + row.copies * static_cast<std::size_t>(row.k), 0);
    p = put_literal(p, "\t.\t.\t.\tID=str");
    p = put_next_id(p);
    p = put_literal(p, ";motif=");
    p = put_bases(p, row.motif_in(bases_), row.k);
    p = put_literal(p, ";copies=");
    p = put_padded(p, row.copies, 0);
    *p++ = '\n';
    rows_.done(p);
  }
}
