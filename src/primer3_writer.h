// primer3: one Boulder-IO record per locus for primer3_core, the template
// being the locus with its flanks and the target the locus itself:
//   SEQUENCE_ID=record:start-end
//   SEQUENCE_TEMPLATE=left flank, repeat, right flank
//   SEQUENCE_TARGET=offset,length   (1-based offset in the template)
//   =
// Bases other than a, c, g, t go into the template as stored: primer3
// reads them as N.
#ifndef KALMOT_PRIMER3_WRITER_H
#define KALMOT_PRIMER3_WRITER_H

#include <cstdio>
#include <string_view>

#include "options.h"
#include "row_sink.h"
#include "row_text.h"

class primer3_writer final : public row_writer {
 public:
  /// The keys, the newlines, "=" and four numbers.
  static constexpr std::size_t row_bound = 12 + 19 + 17 + 8 + 4 * most_digits;

  primer3_writer(std::FILE* out, int flank) : rows_(out), flank_(static_cast<std::size_t>(flank)) {}
  void begin_record(const record& r) override {
    name_ = r.row_name();
    bases_ = r.bases;
  }
  void write(std::span<const repeat_row> rows) override;
  void end_record() override { rows_.flush(); }
  std::unique_ptr<row_writer> copy_in_memory() const override {
    return std::make_unique<primer3_writer>(nullptr, static_cast<int>(flank_));
  }
  std::string_view held_text() const override { return rows_.held(); }
  void clear_held_text() override { rows_.clear_held(); }
  void put_text(std::string_view text) override { rows_.put_text(text); }

 private:
  row_buffer rows_;
  std::size_t flank_;
  std::string_view name_;
  std::string_view bases_;
};

#endif
