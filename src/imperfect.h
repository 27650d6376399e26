// Imperfect repeats: perfect seeds (loci of at least the seed's copies and
// bases) extended to the right and to the left while the bases beyond them
// align to the continuing perfect repeat of the seed's motif, each
// extension ending at its best-scoring matching base; the range is kept
// when one least-cost alignment of it to the perfect repeat has the
// identity asked for.
//
// The alignments are dynamic programmes over the periodic repeat: a text
// base against one of the k places of the motif (the band is the cycle of
// k phases, the repeat's length being free), deletions going round the
// cycle, which two passes settle (a deletion of k letters in a row never
// pays). So a base costs O(k), at most six cells, and no matrix is kept.
#ifndef KALMOT_IMPERFECT_H
#define KALMOT_IMPERFECT_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

#include "options.h"
#include "record.h"
#include "repeat_scan.h"

struct imperfect_settings {
  scan_settings seeds;  // the loci that are seeds (their copies raised to the seed's)
  int max_errors = 3;   // an extension ends before a longer run of error rows
  int min_identity = 70;
  std::size_t max_extend = 2000;
};

/// The settings of the options: seeds of at least seed_min_copies copies
/// and seed_min_length bases, lengths up to 6.
imperfect_settings imperfect_settings_of(const kalmot_options& o);

/// The columns of an alignment to the perfect repeat.
struct alignment_counts {
  std::size_t matches = 0, substitutions = 0, insertions = 0, deletions = 0;
  std::size_t columns() const { return matches + substitutions + insertions + deletions; }
  bool operator==(const alignment_counts&) const = default;
};

/// [start, end) of the record, 0-based, aligned to the repeat of motif.
struct imperfect_row {
  std::size_t start, end;
  int k;
  char motif[longest_motif];
  alignment_counts counts;
};

class imperfect_writer {
 public:
  virtual ~imperfect_writer() = default;
  virtual void begin_run() {}
  virtual void begin_record(const record& r) = 0;
  virtual void write(const imperfect_row& row) = 0;
  virtual void end_record() = 0;
  virtual void end_run() {}
};

class scan_workers;

/// The imperfect repeats of r, in the order of their seeds; the seeds also
/// to tally, if given (the statistics table). workers, if given, find the
/// seeds (in pieces, for a large record); they are extended on this thread,
/// which sees the whole record.
void scan_imperfect(const record& r, const imperfect_settings& s, imperfect_writer& out, locus_tally* tally = nullptr,
                    scan_workers* workers = nullptr);

std::unique_ptr<imperfect_writer> make_imperfect_writer(output_format format, std::FILE* out);

// The pieces, for the tests.

/// The score of an extension of n bases whose least cost is c: n - this * c.
/// A base adds to the score only while the errors stay under a third of the
/// bases; at a half (as by 2) an extension wanders on into bases that only
/// look like the repeat as random text would.
inline constexpr long extension_error_weight = 3;

/// How far an extension reaches into text (the bases beyond the seed, in
/// the direction of the extension, at most the bases it may take), aligned
/// to the repeat of pattern (k letters, the first one the next expected):
/// the first length with the best score (extension_error_weight), before
/// the first run of more than max_errors bases that each raise the least
/// cost.
std::size_t extension_length(std::string_view text, const char* pattern, int k, int max_errors);

/// One least-cost alignment of text to a stretch of the repeat of motif
/// that may begin at any of its places: fewest errors, then most matches,
/// then most substitutions.
alignment_counts align_to_repeat(std::string_view text, const char* motif, int k);

#endif
