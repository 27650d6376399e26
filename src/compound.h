// Compound repeats: a record's loci taken in row order, a locus joining the
// current group when it starts at most distance bases after the largest
// end in the group (Start - End - 1 <= distance), else opening a new group.
// A group of two or more loci is a compound repeat, written
// (motif)copies for each locus, each followed by the bases between the
// group's end so far and the next locus.
#ifndef KALMOT_COMPOUND_H
#define KALMOT_COMPOUND_H

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "options.h"
#include "record.h"
#include "repeat_scan.h"
#include "row_sink.h"

struct compound_settings {
  scan_settings loci;  // the loci grouped (loci.loci is set)
  int distance = 0;
};

/// Where the groups go: every locus of the record in one group or another,
/// groups in row order. begin_record comes first and the record stays valid
/// until end_record.
class group_writer {
 public:
  virtual ~group_writer() = default;
  virtual void begin_run() {}
  virtual void begin_record(const record& r) = 0;
  /// One group: a lone locus, or the loci of a compound repeat.
  virtual void group(std::span<const repeat_row> loci) = 0;
  virtual void end_record() = 0;
  virtual void end_run() {}
};

class scan_workers;

/// The loci of r grouped, each group handed to out; the loci also to
/// tally, if given (the statistics table). workers, if given, scan the
/// loci (in pieces, for a large record); the grouping stays on this thread.
void scan_compound(const record& r, const compound_settings& s, group_writer& out, locus_tally* tally = nullptr,
                   scan_workers* workers = nullptr);

/// The structure of a compound repeat: "(ac)6ggt(ag)5".
std::string compound_structure(std::span<const repeat_row> loci, const char* bases);

/// The writer of the groups in a format (tsv, bed or gff3).
std::unique_ptr<group_writer> make_group_writer(output_format format, std::FILE* out);

#endif
