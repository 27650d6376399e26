// The GenBank reader: the LOCUS line gives a record's length and a buffer of
// that size, ACCESSION its name, ORIGIN opens the sequence section and "//"
// closes it, when the bases are counted against the length.
#ifndef KALMOT_GENBANK_READER_H
#define KALMOT_GENBANK_READER_H

#include <string>
#include <string_view>

#include "feature_table.h"
#include "name_text.h"
#include "record_reader.h"

class genbank_reader final : public record_reader {
 public:
  genbank_reader(instream* in, const read_settings& settings) : in_(in), settings_(settings) {}
  genbank_reader(const genbank_reader&) = delete;
  genbank_reader& operator=(const genbank_reader&) = delete;
  ~genbank_reader() override;
  bool next(record& r) override;
  std::string_view open_record() const override;

 private:
  bool name_fits(std::string_view token, int most) const;
  void new_record_buffer();
  void locus_line(std::string_view line);
  void accession_line(std::string_view line);
  void version_line(std::string_view line);
  void feature_line(std::string_view line);
  long room_left() const { return bases_ ? length_ - base_count_ : 0; }
  void sequence_line(std::string_view line);
  bool plain_sequence_line(std::string_view line);
  void sequence_lines_in_bulk();
  record record_end();
  bool genbank_line(std::string_view line, record& r);
  std::string_view whole_name_line(std::string_view piece);

  instream* in_;
  read_settings settings_;
  // One buffer for every record, made at the first LOCUS line and resized
  // (not released and made anew) at each later one, so that its pages serve
  // again.
  char* bases_ = nullptr;
  char* write_at_ = nullptr;  // where the next bases go while a section is open
  long length_ = 0;           // the LOCUS length
  long base_count_ = 0;       // bases in the buffer
  long line_no_ = 0;
  bool in_seq_ = false;
  long n_accession_ = 0;
  // A LOCUS line has opened a record that no "//" has closed yet, and
  // whether that record has had an ACCESSION line of its own.
  bool locus_open_ = false;
  bool accession_read_ = false;
  name_text locus_;
  name_text accession_;
  // The first token of the record's VERSION line; empty before one.
  std::string version_;
  // The FEATURES table, read only when asked for.
  bool in_features_ = false;
  bool at_line_start_ = true;  // the last line read ended with its newline
  feature_table_reader features_;
  // A LOCUS or ACCESSION line longer than a piece, put back together.
  std::string joined_;
};

#endif
