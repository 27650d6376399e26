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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "options.h"
#include "period_runs.h"

/// Bit j of out[k - first]: p[j] == p[j + k], for k from first to last
/// (7 <= first <= last <= longest_locus_motif); reads p[0 .. 64 + last).
void long_masks_portable(const char* p, int first, int last, std::uint64_t* out);
void long_masks_avx2(const char* p, int first, int last, std::uint64_t* out);

/// Bit i of out (i from 0 to count): the mask in[i] holds a whole group of
/// ones, by the groups of low[i] and high[i] (bit_groups).
void notable_masks_portable(const std::uint64_t* in, const std::uint64_t* low, const std::uint64_t* high, int count,
                            std::uint64_t* out);
void notable_masks_avx2(const std::uint64_t* in, const std::uint64_t* low, const std::uint64_t* high, int count,
                        std::uint64_t* out);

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
      std::uint64_t* now = masks_[1 - last_masks_];
      masks(p, now);
      // A length's stretch can end in, or lie in, this block only if this
      // block's mask or the last one holds an aligned group of ones (a
      // stretch of 2g - 1 e-positions holds an aligned group of g, and
      // groups do not cross blocks). The masks of the other lengths only
      // wait, as the open stretch they carry.
      std::uint64_t notable[words];
      notable_of(now, notable);
      for (int w = 0; w < words; ++w) {
        for (std::uint64_t b = (notable[w] | notable_[w]) & active_[w]; b != 0; b &= b - 1) {
          const int i = 64 * w + __builtin_ctzll(b);
          length& l = lengths_[i];
          l.carry = carry_of(i);
          feed(l, now[i], found);
        }
        notable_[w] = notable[w];
      }
      last_masks_ = 1 - last_masks_;
      pos_ += block;
    }
    if (pos_ >= n && limit == SIZE_MAX) {
      // The stretches still open end with the sequence.
      for_each_length([&](int i) {
        const length& l = lengths_[i];
        const std::size_t carry = carry_of(i);
        if (carry >= l.shortest) found(l.k, period_run{pos_ - carry, carry + static_cast<std::size_t>(l.k)});
        set_carry(i, 0);
      });
    }
  }

  /// A pass over a piece: the scan starts at from (a multiple of the
  /// block), and a stretch already open there is marked as begun before it
  /// by a carry of one, as the short lengths' piece passes do.
  void start_at(std::size_t from) {
    pos_ = from;
    if (from == 0) return;
    for_each_length([&](int i) {
      const std::size_t p = from - 1, k = static_cast<std::size_t>(lengths_[i].k);
      set_carry(i, p + k < sq_.size() && sq_[p] == sq_[p + k]);
    });
  }

  /// Whether a stretch still open at the next block starts in [from, to).
  bool open_in(std::size_t from, std::size_t to) const {
    bool open = false;
    for_each_length([&](int i) {
      const std::size_t carry = carry_of(i);
      if (carry == 0) return;
      const std::size_t start = pos_ - carry;
      if (start >= from && start < to) open = true;
    });
    return open;
  }

  /// Every stretch not handed out yet starts here or later.
  std::size_t open_from() const {
    std::size_t from = pos_;
    for_each_length([&](int i) { from = std::min(from, pos_ - carry_of(i)); });
    return from;
  }

 private:
  static constexpr int span = longest_locus_motif - longest_motif;
  static constexpr int words = (span + 63) / 64;
  static constexpr int padded = (span + 3) / 4 * 4;

  struct length {
    int k = 0;
    std::size_t shortest = 0;  // e-positions of the shortest stretch worth reporting
    run_steps steps;
    // The open stretch's e-positions, kept only while the last block's
    // mask is all ones; otherwise they are that mask's top ones.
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

  std::size_t carry_of(int i) const {
    const std::uint64_t m = masks_[last_masks_][i];
    return m == ~std::uint64_t{0} ? lengths_[i].carry : static_cast<std::size_t>(__builtin_clzll(~m));
  }
  // A carry of 0 or 1, as the top bit of the last mask, which holds no group.
  void set_carry(int i, bool one) {
    masks_[last_masks_][i] = one ? std::uint64_t{1} << 63 : 0;
    notable_[i / 64] &= ~(std::uint64_t{1} << (i % 64));
  }
  template <class F>
  void for_each_length(F&& f) const {
    for (int w = 0; w < words; ++w)
      for (std::uint64_t b = active_[w]; b != 0; b &= b - 1) f(64 * w + __builtin_ctzll(b));
  }

  void masks(const char* p, std::uint64_t* out) {
    if (vector_) long_masks_avx2(p, first_, last_, out);
    else long_masks_portable(p, first_, last_, out);
  }
  void notable_of(const std::uint64_t* m, std::uint64_t* out) const {
    if (vector_) notable_masks_avx2(m, group_low_, group_high_, last_ - first_ + 1, out);
    else notable_masks_portable(m, group_low_, group_high_, last_ - first_ + 1, out);
    for (int w = 0; w < words; ++w) out[w] |= always_[w];
  }
  const char* padded_tail();

  std::string_view sq_;
  bool vector_;
  int first_ = 0, last_ = 0;
  std::size_t pos_ = 0;  // the next block
  // By k - first: the lengths, which of them are scanned, and those whose
  // stretches no group test can rule out.
  length lengths_[span];
  std::uint64_t active_[words] = {}, always_[words] = {};
  std::uint64_t group_low_[padded] = {}, group_high_[padded] = {};
  // This block's masks and the last block's, by k - first; which of the
  // last block's hold a group.
  std::uint64_t masks_[2][padded] = {};
  int last_masks_ = 0;
  std::uint64_t notable_[words] = {};
  // The last blocks, read from a copy with bytes after the sequence that
  // equal nothing within longest_locus_motif of them.
  char tail_[2 * block + longest_locus_motif + 64];
};

#endif
