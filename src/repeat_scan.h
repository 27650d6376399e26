// The repeat scans: a pure function of a record and the settings, writing
// its rows to a sink, so that it can be run without a process.
#ifndef KALMOT_REPEAT_SCAN_H
#define KALMOT_REPEAT_SCAN_H

#include "locus_tally.h"
#include "options.h"
#include "record.h"
#include "row_sink.h"

/// What a scan looks for.
struct scan_settings {
  /// One row per repeat locus (see scan_record) instead of one per frame.
  bool loci = false;
  /// Minimum copies for each motif length k (index k, at least 2); 0: k is
  /// not scanned.
  int min_copies[longest_motif + 1] = {0, 0, 4, 4, 4, 0, 0};
};

/// The scan settings of the options.
scan_settings scan_settings_of(const kalmot_options& o);

/// Puts into out the rows of r, for every motif length k that settings
/// scan, and flushes it.
///
/// Frame by frame (the default): one row per run of at least min_copies[k]
/// adjacent copies of a k-letter motif of lowercase a, c, g, t read in one
/// frame; all rows of the smallest length first, then of each next one;
/// within a length frame 0 over the whole record first, then frame 1, and
/// so on, by position; motifs of one repeated letter only for k = 1 and 2.
///
/// Loci: one row per maximal stretch [s, e) of a, c, g, t with
/// bases[i] == bases[i + k] for s <= i < e - k that holds copies =
/// (e - s) / k >= min_copies[k]; its motif is bases[s .. s + k). Left out: a
/// motif that is a whole repeat of a shorter motif of a length being
/// scanned, and one of a single repeated letter at any length but the
/// smallest scanned. Rows in order of start, then of k.
void scan_record(const record& r, const scan_settings& settings, row_sink& out);
/// The same, and every locus by the --loci definition also to loci (in no
/// set order), from the same pass, whichever rows the settings write.
void scan_and_tally(const record& r, const scan_settings& settings, row_sink& out, locus_tally* loci);

#endif
