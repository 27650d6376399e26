// The normal-format reader: blocks of a "SEQUENCE: name" header, sequence
// lines and a "//" line that closes the record. Comment lines hold ';' or '#'.
#ifndef KALMOT_NORMAL_READER_H
#define KALMOT_NORMAL_READER_H

#include <string_view>

#include "line_store.h"
#include "name_text.h"
#include "record_reader.h"

class normal_reader final : public record_reader {
 public:
  normal_reader(instream* in, const read_settings& settings) : in_(in), settings_(settings), store_(settings, "SEQUENCE:") {}
  bool next(record& r) override;
  std::string_view open_record() const override { return open_ ? name_ : std::string_view(); }

 private:
  instream* in_;
  read_settings settings_;
  line_store store_;
  name_text name_buf_;
  std::string_view name_;  // empty until the first header
  long line_no_ = 0;
  long n_sequence_ = 0;
  long seq_line_ = 0;
  bool open_ = false;  // between a header and its "//"
};

#endif
