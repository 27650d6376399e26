// The period-k stretches of the motif lengths over 6 (up to
// longest_locus_motif), for the locus scan. One pass compares, 64 positions
// at a time, each byte with the byte k on for every length asked for: a
// vector compare of two 32-byte loads per length and half block, or eight
// words at a time off x86-64. The masks go through the same run steps as
// the short lengths' (period_runs.h), with k known only at run time. The
// scan advances block by block beside the short lengths' pass, so that
// the loci of both wait in one queue for the stretches still open.
#ifndef KALMOT_LONG_LOCI_H
#define KALMOT_LONG_LOCI_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "options.h"
#include "period_runs.h"

/// Bit j of out[k - first]: p[j] == p[j + k], for k from first to last
/// (7 <= first <= last <= longest_locus_motif); reads p[0 .. 64 + last).
void long_masks_portable(const char* p, int first, int last, std::uint64_t* out);
void long_masks_avx2(const char* p, int first, int last, std::uint64_t* out);

class long_period_scan {
 public:
  /// least[k] for k from 7 to longest_locus_motif: the copies of a stretch
  /// worth reporting, 0 where k is not scanned. vector: the AVX2 masks.
  long_period_scan(std::string_view sq, const int* least, bool vector);

  bool active() const { return first_ != 0; }
  int first() const { return first_; }

  /// Hands found(k, run) every stretch that ends in a block starting before
  /// limit (by length, then position, within a block).
  template <class Found>
  void advance(std::size_t limit, Found&& found) {
    if (!active()) return;
    const std::size_t n = sq_.size(), reach = block + static_cast<std::size_t>(last_);
    while (pos_ < limit && pos_ < n) {
      const char* p = sq_.data() + pos_;
      if (n - pos_ < reach) p = padded_tail();
      masks(p);
      for (int i = 0; i < count_; ++i) feed(lengths_[i], masks_[lengths_[i].k - first_], found);
      pos_ += block;
    }
    if (pos_ >= n && limit == SIZE_MAX) {
      // The stretches still open end with the sequence.
      for (int i = 0; i < count_; ++i) {
        length& l = lengths_[i];
        if (l.carry >= l.shortest) found(l.k, period_run{pos_ - l.carry, l.carry + static_cast<std::size_t>(l.k)});
        l.carry = 0;
      }
    }
  }

  /// A pass over a piece: the scan starts at from (a multiple of the
  /// block), and a stretch already open there is marked as begun before it
  /// by a carry of one, as the short lengths' piece passes do.
  void start_at(std::size_t from) {
    pos_ = from;
    if (from == 0) return;
    for (int i = 0; i < count_; ++i) {
      length& l = lengths_[i];
      const std::size_t p = from - 1;
      l.carry = p + static_cast<std::size_t>(l.k) < sq_.size() && sq_[p] == sq_[p + static_cast<std::size_t>(l.k)];
    }
  }

  /// Whether a stretch still open at the next block starts in [from, to).
  bool open_in(std::size_t from, std::size_t to) const {
    for (int i = 0; i < count_; ++i) {
      if (lengths_[i].carry == 0) continue;
      const std::size_t start = pos_ - lengths_[i].carry;
      if (start >= from && start < to) return true;
    }
    return false;
  }

  /// Every stretch not handed out yet starts here or later.
  std::size_t open_from() const {
    std::size_t from = pos_;
    for (int i = 0; i < count_; ++i)
      if (pos_ - lengths_[i].carry < from) from = pos_ - lengths_[i].carry;
    return from;
  }

 private:
  struct length {
    int k = 0;
    std::size_t shortest = 0;  // e-positions of the shortest stretch worth reporting
    run_steps steps;
    std::size_t carry = 0;
  };

  // As mask_runs::feed, with k known at run time.
  template <class Found>
  void feed(length& l, std::uint64_t m, Found& found) {
    if (m == ~std::uint64_t{0}) {
      l.carry += 64;
      return;
    }
    const std::size_t uk = static_cast<std::size_t>(l.k);
    const std::size_t bottom = static_cast<std::size_t>(__builtin_ctzll(~m));
    const std::size_t top = static_cast<std::size_t>(__builtin_clzll(~m));
    if (l.carry + bottom >= l.shortest && l.carry + bottom > 0)
      found(l.k, period_run{pos_ - l.carry, l.carry + bottom + uk});
    if (!l.steps.may_hold_run(m) || l.steps.starts_of_runs(m) == 0) {
      l.carry = top;
      return;
    }
    const std::uint64_t inner = m & (~std::uint64_t{0} << bottom) & (~std::uint64_t{0} >> top);
    for (std::uint64_t starts = l.steps.starts_of_runs(inner); starts != 0;) {
      const std::size_t j = static_cast<std::size_t>(__builtin_ctzll(starts));
      const std::size_t len = static_cast<std::size_t>(__builtin_ctzll(~(inner >> j)));
      found(l.k, period_run{pos_ + j, len + uk});
      const std::size_t past = j + len;
      starts = past >= 64 ? 0 : starts & (~std::uint64_t{0} << past);
    }
    l.carry = top;
  }

  void masks(const char* p) {
    if (vector_) long_masks_avx2(p, first_, last_, masks_);
    else long_masks_portable(p, first_, last_, masks_);
  }
  const char* padded_tail();

  std::string_view sq_;
  bool vector_;
  int first_ = 0, last_ = 0;
  int count_ = 0;
  std::size_t pos_ = 0;  // the next block
  length lengths_[longest_locus_motif - longest_motif];
  std::uint64_t masks_[longest_locus_motif - longest_motif];
  // The last blocks, read from a copy with bytes after the sequence that
  // equal nothing within longest_locus_motif of them.
  char tail_[2 * block + longest_locus_motif + 64];
};

#endif
