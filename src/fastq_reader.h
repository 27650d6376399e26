// The FASTQ reader: each read is a record of an "@name" line, sequence lines
// up to a line that begins with '+', and quality lines that together hold
// as many bytes as the sequence has bases (so a quality line may itself
// begin with '@' or '+').
#ifndef KALMOT_FASTQ_READER_H
#define KALMOT_FASTQ_READER_H

#include <string_view>

#include "line_store.h"
#include "name_text.h"
#include "record_reader.h"

class fastq_reader final : public record_reader {
 public:
  fastq_reader(instream* in, const read_settings& settings) : in_(in), settings_(settings), store_(settings, "@") {}
  bool next(record& r) override;
  std::string_view open_record() const override { return open_ ? name_ : std::string_view(); }

 private:
  bool take_header();
  void take_sequence();
  void take_quality(std::size_t bases);

  instream* in_;
  read_settings settings_;
  line_store store_;
  name_text name_buf_;
  std::string_view name_;
  long line_no_ = 0;
  long seq_line_ = 0;
  long n_reads_ = 0;
  long header_line_ = 0;  // the line of the open record's header
  bool open_ = false;     // a header has been read and its read not handed out
};

#endif
