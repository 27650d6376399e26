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
    const std::string_view name = r.row_name();
    name_.clear();
    if (!gff3_) {
      name_.assign(name.data(), name.size());
      return;
    }
    name_.resize(gff3_seqid_size(name));
    put_gff3_seqid(name_.data(), name);
    length_ = r.bases.size();
    region_due_ = true;
  }
  void end_record() { rows_.flush(); }

  /// A new line, begun with the record's name.
  std::string& line() {
    line_.assign(name_);
    return line_;
  }
  void put_line() {
    // GFF3: each seqid with rows is introduced with its length, as the
    // loci's writer does.
    if (region_due_) {
      region_due_ = false;
      std::string region = "##sequence-region ";
      region += name_;
      region += " 1 ";
      append_count(region, length_);
      region += '\n';
      put_text(region);
    }
    put_text(line_);
  }

 private:
  static void append_count(std::string& s, std::uint64_t v) {
    char buf[most_digits];
    s.append(buf, static_cast<std::size_t>(put_padded(buf, v, 0) - buf));
  }
  void put_text(const std::string& text) {
    if (text.size() > (std::size_t{1} << 15)) {
      rows_.flush();
      put_bytes(out_, text.data(), text.size());
      return;
    }
    char* p = rows_.room(0, text.size());
    std::memcpy(p, text.data(), text.size());
    rows_.done(p + text.size());
  }

  std::FILE* out_;
  bool gff3_;
  row_buffer rows_;
  std::string name_;
  std::string line_;
  std::size_t length_ = 0;
  bool region_due_ = false;
};

inline void append_number(std::string& s, std::uint64_t v) {
  char buf[most_digits];
  s.append(buf, static_cast<std::size_t>(put_padded(buf, v, 0) - buf));
}

#endif
