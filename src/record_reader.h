// The readers of the three input formats behind one interface: each yields
// the records of a stream in turn, and the run loop owns what it does with
// them. A reader raises a fatal error on input it cannot read, after
// yielding every record complete before the fault.
#ifndef KALMOT_RECORD_READER_H
#define KALMOT_RECORD_READER_H

#include <memory>
#include <string_view>

#include "bases.h"
#include "record.h"

struct instream;

/// What the readers and the cleaning take from the options.
struct read_settings {
  clean_mode cleaning{};    // --ignore-case, --iupac
  bool long_lines = false;  // --long-lines: FASTA and normal-format lines of any length
  bool long_names = false;  // --long-names: names of any length
  bool features = false;    // --features: GenBank records keep their FEATURES table
};

enum class input_format { genbank, fasta, normal, fastq };

class record_reader {
 public:
  virtual ~record_reader() = default;
  /// The next record into r; false at the end of the input.
  virtual bool next(record& r) = 0;
  /// After a fault: the name of the record that was being read, empty when
  /// none was open (before the first header, between records). Valid while
  /// the reader lives.
  virtual std::string_view open_record() const { return {}; }
};

/// A reader of the given format over in, which must outlive it.
std::unique_ptr<record_reader> make_reader(input_format format, instream* in, const read_settings& settings);

#endif
