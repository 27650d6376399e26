// The text report: one line per row, as "Accession: X Start:       1 End:
//       8 <<ac>> repeated   4 times.", the motif between k angle brackets
// on each side; an empty line closes the report.
#ifndef KALMOT_TEXT_WRITER_H
#define KALMOT_TEXT_WRITER_H

#include <cstdio>
#include <string_view>

#include "options.h"
#include "row_sink.h"
#include "row_text.h"

class text_writer final : public row_writer {
 public:
  /// "Accession: ", " Start: ", " End: ", the brackets (always six written,
  /// the unused ones taken back), " repeated ", " times.\n", the numbers.
  static constexpr std::size_t row_bound =
      11 + 8 + 6 + 7 + 3 * longest_locus_motif + 6 + 10 + 8 + 3 * most_digits;

  explicit text_writer(std::FILE* out) : out_(out), rows_(out) {}
  void begin_record(const record& r) override {
    name_ = r.name;
    bases_ = r.bases.data();
  }
  void write(std::span<const repeat_row> rows) override {
    for (const repeat_row& row : rows) put_row(row);
  }
  void end_record() override { rows_.flush(); }
  void end_run() override { std::fputc('\n', out_); }
  std::unique_ptr<row_writer> copy_in_memory() const override { return std::make_unique<text_writer>(nullptr); }
  std::string_view held_text() const override { return rows_.held(); }
  void clear_held_text() override { rows_.clear_held(); }
  void put_text(std::string_view text) override { rows_.put_text(text); }

 private:
  void put_row(const repeat_row& row) {
    const int k = row.k;
    char* p = rows_.room(name_.size(), row_bound);
    p = put_literal(p, "Accession: ");
    p = rows_.put_plain_name(p, name_, row_bound);
    p = put_literal(p, " Start: ");
    p = put_padded(p, row.start + 1, 7);
    p = put_literal(p, " End: ");
    p = put_padded(p, row.start + row.copies * static_cast<std::size_t>(k), 7);
    if (k <= longest_motif) {
      p = put_literal(p, " <<<<<<");
      p -= longest_motif - k;
      p = put_bases(p, row.motif_in(bases_), k);
      p = put_literal(p, ">>>>>>");
      p -= longest_motif - k;
    } else {
      // A locus of a longer motif: as many brackets as letters still.
      *p++ = ' ';
      p = static_cast<char*>(std::memset(p, '<', static_cast<std::size_t>(k))) + k;
      p = put_bases(p, row.motif_in(bases_), k);
      p = static_cast<char*>(std::memset(p, '>', static_cast<std::size_t>(k))) + k;
    }
    p = put_literal(p, " repeated ");
    p = put_padded(p, row.copies, 3);
    p = put_literal(p, " times.\n");
    rows_.done(p);
  }

  std::FILE* out_;
  row_buffer rows_;
  std::string_view name_;
  const char* bases_ = nullptr;
};

#endif
