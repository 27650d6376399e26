// A record as the readers hand it to the run loop: its name and its cleaned
// bases, both views into the reader's own buffers (no copy), valid until the
// reader is asked for the next record.
#ifndef KALMOT_RECORD_H
#define KALMOT_RECORD_H

#include <string_view>

struct feature_list;

struct record {
  std::string_view name;
  std::string_view bases;
  /// GenBank: the first token of the VERSION line (NC_000913.3), empty when
  /// the record has none. The assembly's FASTA and GFF use this name.
  std::string_view version_name{};
  /// GenBank with the FEATURES table asked for: its features; else null.
  const feature_list* features = nullptr;

  /// The name the table formats write, so that their rows join with other
  /// files of the same assembly; the text report keeps name.
  std::string_view row_name() const { return version_name.empty() ? name : version_name; }
};

#endif
