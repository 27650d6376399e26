// What a run tells its user beside the report: the warnings about a run
// that found nothing it could scan, and the hint after an ERROR line that
// says where the fault was and what would read it. Both are lines on
// standard error that begin with "kalmot: "; the report, the ERROR line and
// the exit status never depend on them.
#ifndef KALMOT_RUN_NOTES_H
#define KALMOT_RUN_NOTES_H

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

#include "fatal.h"
#include "record_reader.h"
#include "side_jobs.h"

/// What the records of a run held, as far as the uppercase warning needs:
/// whether a lowercase a, c, g or t was seen (then nothing more is looked
/// at) and whether an uppercase A, C, G or T was.
class base_census {
 public:
  /// A record's bases; had_rows: the scan found rows in them, so they hold
  /// a, c, g or t and need no look. crew: threads to look through a large
  /// record with.
  void add(std::string_view bases, bool had_rows, side_jobs* crew = nullptr);
  /// Before the record's scan (and its add): false when it holds no
  /// lowercase a, c, g or t, so that no scan finds a row in it. A large
  /// record is looked through here, once for both.
  bool may_hold_rows(std::string_view bases, side_jobs* crew);
  long records() const { return records_; }
  /// At least one record, no base the scan could use, and uppercase ones.
  bool only_uppercase() const { return records_ > 0 && !lower_ && upper_; }

 private:
  long records_ = 0;
  bool lower_ = false;
  bool upper_ = false;
  bool looked_ = false;  // the record was looked through before its scan
};

/// The format whose record the opening bytes of a first line begin: '>'
/// FASTA, "LOCUS" GenBank, '@' FASTQ, "SEQUENCE:" the normal format.
std::optional<input_format> format_of_first_line(std::string_view head);

/// The option that makes a refused byte a base, or empty: none does.
std::string_view option_for_byte(unsigned char byte);

/// The input as messages name it: the file name, or "standard input".
std::string_view input_label(const char* path);

/// The warning for the arguments after the file name (extra, n of them).
void warn_extra_arguments(std::FILE* to, char* const* extra, int n);
/// The warnings at the end of a complete run: input that held no record of
/// the format given (head: the opening bytes of its first line; empty
/// input gives none), and records that held only uppercase bases.
void warn_at_end(std::FILE* to, input_format format, std::string_view input, std::string_view head,
                 const base_census& census);

/// The hint after the ERROR line of a fault met while reading: the input,
/// the record open (if any), and for a refused byte the option or the
/// format word that would read it.
void write_hint(std::FILE* to, const fatal_error& e, input_format format, std::string_view input,
                std::string_view record, std::string_view head);

#endif
