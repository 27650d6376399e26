// TSV: a header row, then "record start end motif length copies" per row,
// 1-based and inclusive.
#ifndef KALMOT_TSV_WRITER_H
#define KALMOT_TSV_WRITER_H

#include <cstdio>
#include <string_view>

#include "options.h"
#include "row_sink.h"
#include "row_text.h"

class tsv_writer final : public row_writer {
 public:
  /// Five tabs, the newline, the motif and four numbers.
  static constexpr std::size_t row_bound = 6 + longest_locus_motif + 4 * most_digits;

  explicit tsv_writer(std::FILE* out) : out_(out), rows_(out) {}
  void begin_run() override;
  void begin_record(const record& r) override {
    name_ = r.name;
    bases_ = r.bases.data();
  }
  void write(std::span<const repeat_row> rows) override;
  void end_record() override { rows_.flush(); }

 private:
  std::FILE* out_;
  row_buffer rows_;
  std::string_view name_;
  const char* bases_ = nullptr;
};

#endif
