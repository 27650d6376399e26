// The repeat scans as pure functions of a record's name and bases, writing
// report lines to any stream, so that they can be run without a process.
#ifndef KALMOT_FIND_REP_H
#define KALMOT_FIND_REP_H

#include <cstdio>
#include <string_view>

/// Writes to out one report line per run of 4 or more adjacent copies of a
/// k-letter motif (k = 2, 3 or 4) of lowercase a, c, g, t in sq, frame by
/// frame. Motifs of one repeated letter are reported only for k = 2.
void scan_repeats(std::FILE* out, std::string_view acc, std::string_view sq, int k);
/// The scans of k = 2, 3 and 4 in turn, found in one pass over sq.
void scan_all(std::FILE* out, std::string_view acc, std::string_view sq);

#endif
