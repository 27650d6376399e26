// Where the scans put what they find: a row is a run of copies of a motif,
// and the motif is always the bases of its first copy. A short motif also
// travels in the row itself: rows of a later frame are written after the
// whole record is scanned, and a look back into a record of 100 Mbases
// would miss the cache for every one of them. The sink gathers rows in
// batches and hands each batch to the run's row writer, one call per batch
// rather than per row.
#ifndef KALMOT_ROW_SINK_H
#define KALMOT_ROW_SINK_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "record.h"

/// copies adjacent copies of the k-letter motif bases[start, start + k) of
/// the record being scanned, from the 0-based position start; for k up to
/// inline_motif the motif is also in motif.
struct repeat_row {
  static constexpr int inline_motif = 8;
  std::size_t start;
  std::size_t copies;
  int k;
  char motif[inline_motif];

  /// The motif's letters, bases: the record's.
  const char* motif_in(const char* bases) const { return k <= inline_motif ? motif : bases + start; }
};

/// One output format. The run calls begin_run once, then for every record
/// begin_record, write for its rows (in batches, in report order) and
/// end_record, which hands the record's text to the stream; end_run last.
class row_writer {
 public:
  virtual ~row_writer() = default;
  /// What the format writes once the input is open, before any row.
  virtual void begin_run() {}
  /// r stays valid, and its bases unchanged, until end_record.
  virtual void begin_record(const record& r) = 0;
  virtual void write(std::span<const repeat_row> rows) = 0;
  virtual void end_record() = 0;
  /// What the format writes after the last record.
  virtual void end_run() {}

  /// A writer of the same format and columns that keeps its text in
  /// memory (held_text), to format rows on another thread; none for a
  /// format whose rows depend on more than the record and the row itself
  /// (a running count, a shared cursor).
  virtual std::unique_ptr<row_writer> copy_in_memory() const { return nullptr; }
  /// A copy's text since clear_held_text.
  virtual std::string_view held_text() const { return {}; }
  virtual void clear_held_text() {}
  /// The text a copy wrote for rows of the open record, which come after
  /// those written so far.
  virtual void put_text(std::string_view) {}
};

class row_sink {
 public:
  explicit row_sink(row_writer& writer) : writer_(writer) {}
  row_sink(const row_sink&) = delete;
  row_sink& operator=(const row_sink&) = delete;

  /// A row whose motif is the k bytes at motif.
  void add(std::size_t start, std::size_t copies, int k, const char* motif) {
    if (count_ == batch) flush();
    repeat_row& row = rows_[count_++];
    row.start = start;
    row.copies = copies;
    row.k = k;
    if (k <= repeat_row::inline_motif) std::memcpy(row.motif, motif, static_cast<std::size_t>(k));
  }
  /// The place of the next row, for the caller to fill in whole.
  repeat_row& next() {
    if (count_ == batch) flush();
    return rows_[count_++];
  }
  void add(const repeat_row& row) {
    if (count_ == batch) flush();
    rows_[count_++] = row;
  }
  /// Hands the rows gathered so far to the writer.
  void flush() {
    if (count_ > 0) writer_.write({rows_, count_});
    handed_ += count_;
    count_ = 0;
  }
  /// Rows handed to the writer so far, over every record.
  std::size_t handed() const { return handed_; }

  row_writer& writer() const { return writer_; }
  /// Rows that reached the writer as text, formatted elsewhere: written
  /// after the rows gathered so far.
  void put_text(std::string_view text, std::size_t rows) {
    flush();
    writer_.put_text(text);
    handed_ += rows;
  }

 private:
  static constexpr std::size_t batch = 256;
  row_writer& writer_;
  std::size_t count_ = 0;
  std::size_t handed_ = 0;
  repeat_row rows_[batch];
};

#endif
