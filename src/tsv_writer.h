// TSV: a header row, then "record start end motif length copies" per row,
// 1-based and inclusive; with a locus context the columns feature and gene,
// with flanks the columns left and right, last.
#ifndef KALMOT_TSV_WRITER_H
#define KALMOT_TSV_WRITER_H

#include <cstdio>
#include <string_view>

#include "options.h"
#include "row_sink.h"
#include "row_text.h"

class locus_context;

/// Asks the caches for the flanks of rows ahead of their writing.
void prefetch_flanks(std::span<const repeat_row> rows, std::string_view bases, std::size_t flank);

/// The columns beyond the six that a run asks for.
struct tsv_columns {
  int flank = -1;                     // bases each side; -1: no flank columns
  locus_context* context = nullptr;   // the feature and gene columns; null: none
};

class tsv_writer final : public row_writer {
 public:
  /// Five tabs, the newline, the motif and four numbers.
  static constexpr std::size_t row_bound = 6 + longest_locus_motif + 4 * most_digits;

  explicit tsv_writer(std::FILE* out, tsv_columns columns = {});
  void begin_run() override;
  void begin_record(const record& r) override;
  void write(std::span<const repeat_row> rows) override;
  void end_record() override { rows_.flush(); }
  /// None with a locus context, which follows the rows of a record in turn.
  std::unique_ptr<row_writer> copy_in_memory() const override {
    if (columns_.context) return nullptr;
    return std::make_unique<tsv_writer>(nullptr, columns_);
  }
  std::string_view held_text() const override { return rows_.held(); }
  void clear_held_text() override { rows_.clear_held(); }
  void put_text(std::string_view text) override { rows_.put_text(text); }

 private:
  char* put_context(char* p, std::size_t start, std::size_t end);
  template <class Copy>
  void write_as(std::span<const repeat_row> rows);
  void write_avx2(std::span<const repeat_row> rows);

  std::FILE* out_;
  row_buffer rows_;
  tsv_columns columns_;
  std::string_view name_;
  std::string_view bases_;
  bool vector_ = false;  // the flanks copied by the AVX2 loop
};

#endif
