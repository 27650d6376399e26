// Where the scans put what they find: a row is a run of copies of a motif,
// and the motif is always the bases of its first copy, so a row names only
// positions. The sink gathers rows in batches and hands each batch to the
// run's row writer, one call per batch rather than per row.
#ifndef KALMOT_ROW_SINK_H
#define KALMOT_ROW_SINK_H

#include <cstddef>
#include <span>

#include "record.h"

/// copies adjacent copies of the k-letter motif bases[start, start + k) of
/// the record being scanned, from the 0-based position start.
struct repeat_row {
  std::size_t start;
  std::size_t copies;
  int k;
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
};

class row_sink {
 public:
  explicit row_sink(row_writer& writer) : writer_(writer) {}
  row_sink(const row_sink&) = delete;
  row_sink& operator=(const row_sink&) = delete;

  void add(std::size_t start, std::size_t copies, int k) {
    if (count_ == batch) flush();
    rows_[count_++] = {start, copies, k};
  }
  /// Hands the rows gathered so far to the writer.
  void flush() {
    if (count_ > 0) writer_.write({rows_, count_});
    count_ = 0;
  }

 private:
  static constexpr std::size_t batch = 256;
  row_writer& writer_;
  std::size_t count_ = 0;
  repeat_row rows_[batch];
};

#endif
