// The FASTA reader: a ">name" header opens each record, which ends at the
// next header or at the end of input. Comment lines hold ';' or '#'.
#ifndef KALMOT_FASTA_READER_H
#define KALMOT_FASTA_READER_H

#include <string_view>

#include "line_store.h"
#include "name_text.h"
#include "record_reader.h"

class fasta_reader final : public record_reader {
 public:
  fasta_reader(instream* in, const read_settings& settings) : in_(in), settings_(settings), store_(settings, ">") {}
  bool next(record& r) override;
  std::string_view open_record() const override { return open_ ? name_ : std::string_view(); }

 private:
  void take_header(std::string_view line);

  instream* in_;
  read_settings settings_;
  line_store store_;
  name_text name_buf_;
  std::string_view name_;
  long line_no_ = 0;
  long n_sequence_ = 0;
  long seq_line_ = 0;
  // The header that closed the record last handed out: it is read only
  // after that record's rows are out, so that they are written even when
  // the header turns out to be bad.
  std::string_view waiting_header_;
  bool header_waits_ = false;
  bool at_end_ = false;
  bool open_ = false;  // a header has been read and its record not handed out
};

#endif
