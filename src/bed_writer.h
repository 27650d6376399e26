// BED4: "record start end (motif)copies" per row, start 0-based and end
// exclusive, as BED counts.
#ifndef KALMOT_BED_WRITER_H
#define KALMOT_BED_WRITER_H

#include <cstdio>
#include <string_view>

#include "options.h"
#include "row_sink.h"
#include "row_text.h"

class bed_writer final : public row_writer {
 public:
  /// Three tabs, the brackets, the newline, the motif and three numbers.
  static constexpr std::size_t row_bound = 6 + longest_locus_motif + 3 * most_digits;

  explicit bed_writer(std::FILE* out) : rows_(out) {}
  void begin_record(const record& r) override {
    name_ = r.row_name();
    bases_ = r.bases.data();
  }
  void write(std::span<const repeat_row> rows) override;
  void end_record() override { rows_.flush(); }
  std::unique_ptr<row_writer> copy_in_memory() const override { return std::make_unique<bed_writer>(nullptr); }
  std::string_view held_text() const override { return rows_.held(); }
  void clear_held_text() override { rows_.clear_held(); }
  void put_text(std::string_view text) override { rows_.put_text(text); }

 private:
  row_buffer rows_;
  std::string_view name_;
  const char* bases_ = nullptr;
};

#endif
