// The rows of the compound and imperfect repeat models as text: each row is
// put together in a string, then goes out through a row buffer, so that
// these rarer rows need no bound of their own. The record's name is
// written as the other formats write it (percent-encoded in GFF3).
#ifndef KALMOT_MODEL_TEXT_H
#define KALMOT_MODEL_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "gff3_writer.h"
#include "record.h"
#include "row_text.h"

class model_lines {
 public:
  model_lines(std::FILE* out, bool gff3) : out_(out), gff3_(gff3), rows_(out) {}

  void begin_record(const record& r) {
    name_.clear();
    if (!gff3_) {
      name_.assign(r.name.data(), r.name.size());
      return;
    }
    name_.resize(gff3_seqid_size(r.name));
    put_gff3_seqid(name_.data(), r.name);
  }
  void end_record() { rows_.flush(); }

  /// A new line, begun with the record's name.
  std::string& line() {
    line_.assign(name_);
    return line_;
  }
  void put_line() {
    if (line_.size() > (std::size_t{1} << 15)) {
      rows_.flush();
      put_bytes(out_, line_.data(), line_.size());
      return;
    }
    char* p = rows_.room(0, line_.size());
    std::memcpy(p, line_.data(), line_.size());
    rows_.done(p + line_.size());
  }

 private:
  std::FILE* out_;
  bool gff3_;
  row_buffer rows_;
  std::string name_;
  std::string line_;
};

inline void append_number(std::string& s, std::uint64_t v) {
  char buf[most_digits];
  s.append(buf, static_cast<std::size_t>(put_padded(buf, v, 0) - buf));
}

#endif
