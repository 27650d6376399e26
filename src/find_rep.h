// The repeat scans as pure functions of a record's name and bases, writing
// report lines to any stream, so that they can be run without a process.
#ifndef KALMOT_FIND_REP_H
#define KALMOT_FIND_REP_H

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "options.h"

/// What a scan looks for and how it writes what it finds.
struct scan_settings {
  output_format format = output_format::text;
  /// One row per repeat locus (see scan_record) instead of one per frame.
  bool loci = false;
  /// Minimum copies for each motif length k (index k, at least 2); 0: k is
  /// not scanned.
  int min_copies[longest_motif + 1] = {0, 0, 4, 4, 4, 0, 0};
  /// Rows written before this record, counted on by the scan; GFF3 numbers
  /// its features with it. Null: the count starts at 0 for this record.
  std::uint64_t* rows_before = nullptr;
};

/// Writes to out the rows of the record acc with bases sq, for every motif
/// length k that settings scan, in order of k.
///
/// Frame by frame (the default): one row per run of at least min_copies[k]
/// adjacent copies of a k-letter motif of lowercase a, c, g, t read in one
/// frame; frame 0 over the whole record first, then frame 1, and so on;
/// motifs of one repeated letter only for k = 1 and 2.
///
/// Loci: one row per maximal stretch [s, e) of a, c, g, t with
/// sq[i] == sq[i + k] for s <= i < e - k that holds copies = (e - s) / k >=
/// min_copies[k]; its motif is sq[s .. s + k). Left out: a motif that is a
/// whole repeat of a shorter motif of a length being scanned, and one of a
/// single repeated letter at any length but the smallest scanned. Rows in
/// order of start, then of k.
void scan_record(std::FILE* out, std::string_view acc, std::string_view sq, const scan_settings& settings);

/// The frame-by-frame text rows of one motif length k = 1 .. 6 with at
/// least 4 copies, the program's default.
void scan_repeats(std::FILE* out, std::string_view acc, std::string_view sq, int k);
/// The scans of k = 2, 3 and 4 in turn, found in one pass over sq.
void scan_all(std::FILE* out, std::string_view acc, std::string_view sq);

/// The settings of this run's options (see options.h).
scan_settings settings_of(const kalmot_options& o);

#endif
