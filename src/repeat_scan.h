// The repeat scans: a pure function of a record and the settings, writing
// its rows to a sink, so that it can be run without a process.
#ifndef KALMOT_REPEAT_SCAN_H
#define KALMOT_REPEAT_SCAN_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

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
  /// Loci only: minimum copies of the motif lengths over 6 (index k, from 7
  /// to longest_locus_motif); 0: k is not scanned.
  int long_min_copies[longest_locus_motif + 1] = {};
  /// Loci only: the most loci that wait for a longer one that starts before
  /// them. Past it, the scan takes the rest of the record again from the
  /// first locus that did not fit, so memory stays bounded.
  std::size_t loci_waiting_most = std::size_t{1} << 20;

  /// Whether a length over 6 is scanned.
  bool long_lengths() const {
    for (int k = longest_motif + 1; k <= longest_locus_motif; ++k)
      if (long_min_copies[k] > 0) return true;
    return false;
  }
};

/// The scan settings of the options.
scan_settings scan_settings_of(const kalmot_options& o);

/// Raises the copies of every length scanned so that a locus also holds at
/// least min_length bases: k * copies >= min_length.
void require_min_length(scan_settings& s, long min_length);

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
/// smallest scanned. Rows in order of start, then of k. The lengths over 6
/// (long_min_copies) are loci of the same kind, in the same order.
void scan_record(const record& r, const scan_settings& settings, row_sink& out);
/// The same, and every locus by the --loci definition also to loci (in no
/// set order), from the same pass, whichever rows the settings write.
void scan_and_tally(const record& r, const scan_settings& settings, row_sink& out, locus_tally* loci);

/// How a record's scan is cut into pieces for the scan workers.
struct piece_settings {
  /// Bases a piece (rounded up to a multiple of 64; for loci, divided
  /// among the lengths scanned, which all write their rows in one phase).
  /// A phase of a piece of 128 Kbases writes at most 64 K rows of 32
  /// bytes: a stretch takes two positions at least.
  std::size_t bases = std::size_t{128} << 10;
  /// The most memory the runs held for the later frames of one record
  /// take; the pieces past it are scanned again for each later frame.
  std::size_t held_bytes = std::size_t{32} << 20;
  /// Records of this many bases on have their rows formatted on the
  /// workers, where the format allows (all that are shared out, but in
  /// the tests).
  std::size_t text_from = 0;
};

struct held_set;

/// scan_record cut into jobs: phase by phase, and within a phase piece by
/// piece, the rows of the jobs, each into a sink of its own, are those that
/// scan_record writes, in the same order. A stretch belongs to the piece
/// it starts in, and is followed past its end. The jobs of one phase may
/// run side by side, on any threads; a phase starts once the one before it
/// is done. A job raises what scan_record would, and nothing else.
class piece_scan {
 public:
  /// r's bases stay unchanged until the object goes.
  /// tallied: the first phase's jobs also tally the loci (see run) one by
  /// one into memory, so that pieces are as small as for loci.
  piece_scan(const record& r, const scan_settings& s, const piece_settings& p, bool tallied = false);
  piece_scan(const piece_scan&) = delete;
  piece_scan& operator=(const piece_scan&) = delete;
  ~piece_scan();

  std::size_t phases() const { return phases_.size(); }
  std::size_t pieces() const { return pieces_; }
  /// Whether every piece holds its runs for the later frames, so that
  /// their jobs only copy rows out (known once the first phase is done).
  bool all_held() const;
  /// The rows a later phase's job of the piece copies out of held runs at
  /// most; SIZE_MAX for a piece scanned again.
  std::size_t held_rows(std::size_t phase, std::size_t piece) const;
  /// Writes the rows of one job to out; in the first phase, also the loci
  /// of the piece to tally, if given (those of scan_and_tally, piece by
  /// piece), and the piece's bases.
  void run(std::size_t phase, std::size_t piece, row_sink& out, locus_tally* tally = nullptr);

 private:
  struct phase_kind {
    int k;      // 0: the pass over every length (or the loci)
    int frame;  // the frame that phase writes, after the pass
  };
  bool reserve(std::size_t runs);

  std::string_view sq_;
  scan_settings settings_;
  std::size_t piece_bases_ = 0, pieces_ = 0;
  std::vector<phase_kind> phases_;
  std::vector<std::unique_ptr<held_set>> held_;  // none: nothing held
  std::vector<char> rescan_;  // 1: the piece holds no runs
  std::atomic<std::size_t> held_left_{0};
};

#endif
