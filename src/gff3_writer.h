// GFF3: the version line, then one microsatellite feature per row, numbered
// over the whole run (ID=str1, str2, ...), the record's name as seqid with
// the bytes GFF3 reserves percent-encoded; a ##sequence-region line with the
// record's length before its first row.
#ifndef KALMOT_GFF3_WRITER_H
#define KALMOT_GFF3_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "options.h"
#include "row_sink.h"
#include "row_text.h"

/// name as a GFF3 seqid: every byte outside a-z A-Z 0-9 . : ^ * $ @ ! + _ ? - |
/// percent-encoded (%09 for a tab).
std::size_t gff3_seqid_size(std::string_view name);
char* put_gff3_seqid(char* out, std::string_view name);

class gff3_writer final : public row_writer {
 public:
  /// The fixed columns, the ID's digits, the motif and three numbers.
  static constexpr std::size_t row_bound = 23 + 1 + 13 + 24 + 7 + 8 + 1 + longest_locus_motif + 3 * most_digits;

  /// rows_before: features already written by an earlier part of the run,
  /// numbered on from there.
  explicit gff3_writer(std::FILE* out, std::uint64_t rows_before = 0);
  void begin_run() override;
  void begin_record(const record& r) override;
  void write(std::span<const repeat_row> rows) override;
  void end_record() override { rows_.flush(); }

 private:
  char* put_name(char* p);
  void put_long_name(std::FILE* out) const;
  char* put_next_id(char* p);
  void put_sequence_region();

  std::FILE* out_;
  row_buffer rows_;
  std::string_view name_;
  const char* bases_ = nullptr;
  bool escape_ = false;    // the name has bytes to percent-encode
  std::size_t name_size_;  // bytes of the name as written
  std::size_t length_ = 0;
  bool region_due_ = false;  // the record's ##sequence-region line is not out yet
  // The number of the next feature, counted on in decimal, the digits
  // right-aligned: no division per row. 24 columns hold any 64-bit count
  // with room for a carry.
  char id_[24];
  char* id_first_;
};

#endif
