// Finding the maximal period-k stretches of a sequence: the bytes
// [start, start + len) with s[p] == s[p + k] throughout, that cannot be
// extended either way. A run of copies of a k-letter motif, in any frame,
// and a repeat locus both lie in such a stretch, so the repeat scans build
// on these finders. The vector kernel (kernels.h) and the portable twin
// here make 64-position masks of equal bytes k apart; mask_runs turns them
// into stretches. The finders compare bytes alone: the scan checks that a
// stretch is made of bases.
#ifndef KALMOT_PERIOD_RUNS_H
#define KALMOT_PERIOD_RUNS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "kernels.h"

/// Bytes [start, start + len) repeat with period k, and the stretch cannot
/// be extended either way. The finders that compare bytes alone leave it to
/// the scan to check that they are bases.
struct period_run {
  std::size_t start;
  std::size_t len;
};

inline bool is_acgt(unsigned char c) { return c == 'a' || c == 'c' || c == 'g' || c == 't'; }


// Scalar form: p is in a stretch while s[p] is valid and equals s[p+k]; a
// stretch of e-positions [a, a+m) covers the bases [a, a+m+k). shortest:
// the fewest e-positions a stretch worth reporting has.
template <class Sink>
void period_runs_portable(std::string_view sq, std::size_t from, int k, std::size_t shortest, Sink&& sink) {
  const std::size_t n = sq.size(), uk = static_cast<std::size_t>(k);
  std::size_t run = 0;
  for (std::size_t p = from; p + uk < n; ++p) {
    unsigned char c = static_cast<unsigned char>(sq[p]);
    if (is_acgt(c) && c == static_cast<unsigned char>(sq[p + uk])) {
      ++run;
      continue;
    }
    if (run >= shortest) sink(period_run{p - run, run + uk});
    run = 0;
  }
  if (run >= shortest) sink(period_run{n - uk - run, run + uk});
}

// The aligned groups of g bits of a mask (g from 4 to 64), each marked by
// its lowest and its highest bit. A stretch of 2g - 1 ones or more holds
// a whole group, and groups do not cross blocks: a test of a few steps
// that most blocks fail.
struct bit_groups {
  std::uint64_t low = 0, high = 0;  // 0: no groups, no test

  constexpr bit_groups() = default;
  constexpr bit_groups(std::uint64_t l, std::uint64_t h) : low(l), high(h) {}
  constexpr explicit bit_groups(unsigned g) {
    for (unsigned at = 0; at < 64; at += g) {
      low |= std::uint64_t{1} << at;
      high |= std::uint64_t{1} << (at + g - 1);
    }
  }
  /// The widest groups, at most widest bits, that every stretch of
  /// shortest ones holds one of; none for a stretch under 7.
  static constexpr bit_groups for_stretch(std::size_t shortest, unsigned widest = 64) {
    unsigned g = 0;
    for (unsigned w = 4; w <= widest && 2 * w - 1 <= shortest; w *= 2) g = w;
    return g ? bit_groups(g) : bit_groups();
  }
  /// Whether some group of m is all ones, that is some group of ~m is zero
  /// (the borrow test finds the lowest zero group exactly, so it misses
  /// none).
  constexpr bool any_full(std::uint64_t m) const { return ((~m - low) & m & high) != 0; }
};

// Bit j of the result is set when bits j .. j + shortest - 1 of m are: each
// step keeps the bits whose run reaches on by a shift, the shifts doubling
// and the last one making up the rest. A stretch inside a block has at
// most 62 e-positions, so six steps do for any length; a step not needed
// shifts by 0. The shifts are worked out once, or when compiling.
struct run_steps {
  unsigned shift[6] = {};
  bool none = false;  // shortest beyond 62: no stretch inside a block
  // Nibbles or bytes: wider groups hold too few of a block's runs to pay.
  bit_groups groups;

  constexpr explicit run_steps(std::size_t shortest = 1) {
    if (shortest > 62) {
      none = true;
      return;
    }
    std::size_t have = 1;
    int i = 0;
    for (; 2 * have <= shortest; have *= 2) shift[i++] = static_cast<unsigned>(have);
    shift[5] = static_cast<unsigned>(shortest - have);
    groups = bit_groups::for_stretch(shortest, 8);
  }

  // Whether m may hold a run of shortest ones: some aligned group of m is
  // all ones.
  bool may_hold_run(std::uint64_t m) const { return groups.low == 0 || groups.any_full(m); }

  std::uint64_t starts_of_runs(std::uint64_t m) const {
    if (none) return 0;
    for (unsigned sh : shift) m &= m >> sh;
    return m;
  }
};

// Turns 64-position masks of the e-positions of motif length K into
// stretches, carrying a stretch that runs over the end of a block into the
// next. c copies need (c - 1) K e-positions in a row. Least: the copies, or
// 0 when they are set at run time.
template <int K, int Least>
struct mask_runs {
  static constexpr std::size_t fixed_shortest = Least > 0 ? static_cast<std::size_t>(Least - 1) * K : 0;
  static constexpr run_steps fixed_steps{fixed_shortest};
  // The copies set at run time; a length fixed at compiling holds nothing
  // here, so that a record's scan sets nothing up for it (a million short
  // records make a million scans).
  struct runtime_length {
    std::size_t shortest = 0;
    run_steps steps;
  };
  struct fixed_length {};
  [[no_unique_address]] std::conditional_t<Least == 0, runtime_length, fixed_length> runtime;
  std::size_t carry = 0;  // e-positions of the open stretch before this block

  void set_shortest(std::size_t n) {
    runtime.shortest = n;
    runtime.steps = run_steps(n);
  }
  std::size_t shortest() const {
    if constexpr (Least > 0) return fixed_shortest;
    else return runtime.shortest;
  }
  std::uint64_t starts_of_runs(std::uint64_t m) const {
    if constexpr (Least > 0) return fixed_steps.starts_of_runs(m);
    else return runtime.steps.starts_of_runs(m);
  }
  bool may_hold_run(std::uint64_t m) const {
    if constexpr (Least > 0) return fixed_steps.may_hold_run(m);
    else return runtime.steps.may_hold_run(m);
  }

  template <class Sink>
  void feed(std::uint64_t m, std::size_t base, Sink&& sink) {
    if (m == ~std::uint64_t{0}) {
      carry += 64;
      return;
    }
    // The stretch open before the block ends with the block's first zero;
    // those wholly inside follow; the last one may go on in the next block.
    // Written without branches on the bits, which are as good as random,
    // but for the test that nearly every block passes.
    constexpr std::size_t uk = K;
    const std::size_t shortest = this->shortest();
    const std::size_t bottom = static_cast<std::size_t>(__builtin_ctzll(~m));
    const std::size_t top = static_cast<std::size_t>(__builtin_clzll(~m));
    if (carry + bottom >= shortest) sink(period_run{base - carry, carry + bottom + uk});
    // Mostly no stretch in the block is long enough, not even one that
    // touches its ends: then only the carry is left to do.
    if (!may_hold_run(m) || starts_of_runs(m) == 0) {
      carry = top;
      return;
    }
    const std::uint64_t inner = m & (~std::uint64_t{0} << bottom) & (~std::uint64_t{0} >> top);
    for (std::uint64_t starts = starts_of_runs(inner); starts != 0;) {
      std::size_t j = static_cast<std::size_t>(__builtin_ctzll(starts));
      std::size_t len = static_cast<std::size_t>(__builtin_ctzll(~(inner >> j)));
      sink(period_run{base + j, len + uk});
      std::size_t past = j + len;
      starts = past >= 64 ? 0 : starts & (~std::uint64_t{0} << past);
    }
    carry = top;
  }
};

inline constexpr std::size_t block = mask_block;
inline constexpr std::size_t block_reach = mask_block_reach;

inline std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// Bit j: byte j of the word is zero. Exact for every byte (no borrow runs
// from one byte into the next), unlike the shorter subtract-and-mask test.
inline unsigned zero_bytes(std::uint64_t x) {
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
  std::uint64_t y = ~(((x & low7) + low7) | x | low7);
  // Gathers the top bit of each byte into the top byte.
  return static_cast<unsigned>((y * 0x0002040810204081ull) >> 56);
}

// The masks of one block, eight bytes at a time: the same bits as the
// vector kernel, equal bytes k apart whether bases or not.
inline void masks_portable(const char* p, period_masks& r, int first, int last) {
  for (int k = first; k <= last; ++k) r.m[k - 1] = 0;
  for (std::size_t w = 0; w < block / 8; ++w) {
    const char* q = p + 8 * w;
    const std::uint64_t here = load_word(q);
    for (int k = first; k <= last; ++k)
      r.m[k - 1] |= static_cast<std::uint64_t>(zero_bytes(here ^ load_word(q + k))) << (8 * w);
  }
}

// The padding after a record's last whole block: no base, and no two of
// its bytes within 6 of each other are equal, so it starts no stretch and
// extends none.
inline constexpr auto tail_padding = [] {
  std::array<char, 3 * block> pad{};
  for (std::size_t j = 0; j < pad.size(); ++j) pad[j] = static_cast<char>(0x80 | (j & 0x7f));
  return pad;
}();

struct portable_blocks {
  template <class Feed>
  static void run(const char* p, std::size_t blocks, int first, int last, Feed& feed) {
    period_masks masks{};
    for (std::size_t i = 0; i < blocks; ++i) {
      masks_portable(p + i * block, masks, first, last);
      feed(masks, i * block);
    }
  }
};

// The kernel makes the masks of a batch of blocks, which are then fed in
// order; a batch of 16 KiB of sequence keeps its masks in the first-level
// cache.
struct avx2_blocks {
  template <class Feed>
  static void run(const char* p, std::size_t blocks, int first, int last, Feed& feed) {
    constexpr std::size_t batch = 256;
    period_masks masks[batch];
    for (std::size_t i = 0; i < blocks; i += batch) {
      const std::size_t n = blocks - i < batch ? blocks - i : batch;
      period_masks_avx2(p + i * block, n, masks, first, last);
      for (std::size_t j = 0; j < n; ++j) feed(masks[j], (i + j) * block);
    }
  }
};

#endif
