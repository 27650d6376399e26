// The tandem repeat scans. A run of c >= 4 adjacent copies of a k-letter
// motif, read in frame f (windows at positions f, f+k, f+2k, ...), is a
// stretch of lowercase a/c/g/t bases that repeats itself with period k. So
// the scan first finds every maximal stretch where s[p] == s[p+k], keeps
// those of valid bases, then reads each frame's copies off them; the windows
// of a frame never need to be compared. Output order: frame 0 over the whole record, then
// frame 1, and so on; within a frame by position.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "find_rep.h"
#include "ider.h"
#include "kernels.h"
#include "report.h"
#include "test_hooks.h"

namespace {

/// Bytes [start, start + len) repeat with period k, and the stretch cannot
/// be extended either way. The finders that compare bytes alone leave it to
/// the scan to check that they are bases.
struct period_run {
  std::size_t start;
  std::size_t len;
};

constexpr int min_copies = 4;

bool is_acgt(unsigned char c) { return c == 'a' || c == 'c' || c == 'g' || c == 't'; }

bool valid_bases(const char* motif, int k) {
  for (int i = 0; i < k; ++i)
    if (!is_acgt(static_cast<unsigned char>(motif[i]))) return false;
  return true;
}

bool single_letter(const char* motif, int k) {
  for (int i = 1; i < k; ++i)
    if (motif[i] != motif[0]) return false;
  return true;
}

// Copies of the run's motif that stand whole in frame f, from the first
// window of that frame inside the run.
struct frame_copies {
  std::size_t first;
  std::size_t copies;
};

frame_copies in_frame(period_run r, int k, int f) {
  std::size_t uk = static_cast<std::size_t>(k);
  std::size_t shift = (static_cast<std::size_t>(f) + uk - r.start % uk) % uk;
  std::size_t first = r.start + shift;
  return {first, (r.start + r.len - first) / uk};
}

// head: the run's first k bases. The motif read in frame f is head rotated
// to that frame's first window (the run repeats with period k), so a run
// held back for a later frame needs no second look at the sequence.
void report_frame(report_sink& out, int k, period_run r, const char* head, int f) {
  frame_copies fc = in_frame(r, k, f);
  if (fc.copies < min_copies) return;
  char motif[4];
  const std::size_t shift = fc.first - r.start;
  for (int j = 0; j < k; ++j) motif[j] = head[(shift + static_cast<std::size_t>(j)) % static_cast<std::size_t>(k)];
  out.line(motif, k, fc.first, fc.copies);
}

bool reportable_after_first_frame(period_run r, int k) {
  for (int f = 1; f < k; ++f)
    if (in_frame(r, k, f).copies >= min_copies) return true;
  return false;
}

// ---- finding the period-k stretches ----

// Scalar form: p is in a stretch while s[p] is valid and equals s[p+k]; a
// stretch of e-positions [a, a+m) covers the bases [a, a+m+k).
template <class Sink>
void period_runs_portable(std::string_view sq, std::size_t from, int k, Sink&& sink) {
  const std::size_t n = sq.size(), uk = static_cast<std::size_t>(k);
  const std::size_t shortest = (min_copies - 1) * uk;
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

// Turns 64-position masks of the e-positions of motif length K into
// stretches, carrying a stretch that runs over the end of a block into the
// next. Four copies need 3K e-positions in a row.
template <int K>
struct mask_runs {
  static constexpr std::size_t shortest = (min_copies - 1) * K;
  std::size_t carry = 0;  // e-positions of the open stretch before this block

  // Bit j of the result is set when bits j .. j + shortest - 1 of m are.
  static std::uint64_t starts_of_runs(std::uint64_t m) {
    std::uint64_t two = m & (m >> 1), four = two & (two >> 2);
    if constexpr (shortest == 6) return four & (two >> 4);
    std::uint64_t eight = four & (four >> 4);
    if constexpr (shortest == 9) return eight & (m >> 8);
    return eight & (four >> 8);
  }

  template <class Sink>
  void feed(std::uint64_t m, std::size_t base, Sink&& sink) {
    if (m == ~std::uint64_t{0}) {
      carry += 64;
      return;
    }
    // The stretch open before the block ends with the block's first zero;
    // those wholly inside follow; the last one may go on in the next block.
    // Written without branches on the bits, which are as good as random.
    const std::size_t bottom = static_cast<std::size_t>(__builtin_ctzll(~m));
    const std::size_t top = static_cast<std::size_t>(__builtin_clzll(~m));
    if (carry + bottom >= shortest) sink(period_run{base - carry, carry + bottom + K});
    const std::uint64_t inner = m & (~std::uint64_t{0} << bottom) & (~std::uint64_t{0} >> top);
    for (std::uint64_t starts = starts_of_runs(inner); starts != 0;) {
      std::size_t j = static_cast<std::size_t>(__builtin_ctzll(starts));
      std::size_t len = static_cast<std::size_t>(__builtin_ctzll(~(inner >> j)));
      sink(period_run{base + j, len + K});
      std::size_t past = j + len;
      starts = past >= 64 ? 0 : starts & (~std::uint64_t{0} << past);
    }
    carry = top;
  }
};

constexpr std::size_t block = mask_block;
constexpr std::size_t block_reach = mask_block_reach;

std::uint64_t load_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// Bit j: byte j of the word is zero. Exact for every byte (no borrow runs
// from one byte into the next), unlike the shorter subtract-and-mask test.
unsigned zero_bytes(std::uint64_t x) {
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
  std::uint64_t y = ~(((x & low7) + low7) | x | low7);
  // Gathers the top bit of each byte into the top byte.
  return static_cast<unsigned>((y * 0x0002040810204081ull) >> 56);
}

// The masks of one block, eight bytes at a time: the same bits as the
// vector kernel, equal bytes k apart whether bases or not.
period_masks masks_portable(const char* p) {
  period_masks r{};
  for (std::size_t w = 0; w < block / 8; ++w) {
    const char* q = p + 8 * w;
    const std::uint64_t here = load_word(q);
    for (int k = 2; k <= 4; ++k)
      r.m[k - 2] |= static_cast<std::uint64_t>(zero_bytes(here ^ load_word(q + k))) << (8 * w);
  }
  return r;
}

template <class Feed>
void feed_blocks_portable(const char* p, std::size_t blocks, Feed& feed) {
  for (std::size_t i = 0; i < blocks; ++i) feed(masks_portable(p + i * block), i * block);
}

// The kernel makes the masks of a batch of blocks, which are then fed in
// order; a batch of 16 KiB of sequence keeps its masks in the first-level
// cache.
template <class Feed>
void feed_blocks_avx2(const char* p, std::size_t blocks, Feed& feed) {
  constexpr std::size_t batch = 256;
  period_masks masks[batch];
  for (std::size_t i = 0; i < blocks; i += batch) {
    const std::size_t n = blocks - i < batch ? blocks - i : batch;
    period_masks_avx2(p + i * block, n, masks);
    for (std::size_t j = 0; j < n; ++j) feed(masks[j], (i + j) * block);
  }
}

// Runs that still have copies to report once the pass is over (the later
// frames, or every frame of the lengths written after the first) wait here.
// Should memory run short, those frames rescan the rest of the record from
// the first run that did not fit.
struct held_run {
  period_run r;
  char head[4];
};

struct held_runs {
  held_run* runs = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
  bool overflow = false;
  std::size_t overflow_from = 0;

  static constexpr std::size_t most = std::size_t{1} << 20;

  held_runs() = default;
  held_runs(const held_runs&) = delete;
  held_runs& operator=(const held_runs&) = delete;
  ~held_runs() {
    if (runs) std::free(runs);
  }

  void keep(period_run r, const char* head) {
    if (overflow) return;
    if (count == capacity) {
      std::size_t grown = capacity ? capacity * 2 : 1024;
      void* p = grown <= most ? std::realloc(runs, grown * sizeof *runs) : nullptr;
      if (!p) {
        overflow = true;
        overflow_from = r.start;
        return;
      }
      runs = static_cast<held_run*>(p);
      capacity = grown;
    }
    held_run& h = runs[count++];
    h.r = r;
    std::memcpy(h.head, head, 4);
  }
};

constexpr auto tail_padding = [] {
  std::array<char, 3 * block> pad{};
  for (std::size_t j = 0; j < pad.size(); ++j) pad[j] = static_cast<char>(0x80 | (j & 0x7f));
  return pad;
}();

// One motif length within a pass over the record.
template <int K>
struct length_scan {
  mask_runs<K> tracker;
  held_runs held;
};

// Scans the motif lengths FirstK .. LastK of one record in one pass and
// writes their lines in order: all of FirstK's (frame 0 during the pass,
// the later frames after it), then each next length's.
template <int FirstK, int LastK, class Blocks>
class length_pass {
 public:
  length_pass(std::FILE* out, std::string_view acc, std::string_view sq) : out_(out, acc), sq_(sq) {}

  void run() {
    const std::size_t n = sq_.size();
    const std::size_t whole = n >= block_reach ? (n - block_reach) / block + 1 : 0;
    auto feed = [this](const period_masks& pm, std::size_t offset) { feed_all<FirstK>(pm, base_ + offset); };
    Blocks::run(sq_.data(), whole, feed);
    // The tail goes through a padded copy, so that no byte past the
    // sequence is read. The padding is no base, and no two of its bytes
    // within 4 of each other are equal: it starts no stretch and extends
    // none.
    base_ = whole * block;
    char tail[tail_padding.size()];
    const std::size_t left = n - base_, tail_blocks = (left + block - 1) / block;
    std::memcpy(tail, tail_padding.data(), sizeof tail);
    if (left > 0) std::memcpy(tail, sq_.data() + base_, left);
    Blocks::run(tail, tail_blocks, feed);
    write_held<FirstK>();
    out_.flush();
  }

 private:
  template <int K>
  void feed_all(const period_masks& pm, std::size_t at) {
    auto& ls = std::get<K - FirstK>(lengths_);
    ls.tracker.feed(pm.m[K - 2], at, [&](period_run r) { found<K>(ls, r); });
    if constexpr (K < LastK) feed_all<K + 1>(pm, at);
  }

  template <int K>
  void found(length_scan<K>& ls, period_run r) {
    // A stretch of bytes that are no bases may reach into the padding.
    if (r.start + r.len > sq_.size()) return;
    const char* head = sq_.data() + r.start;  // a run has at least 4K bases
    if (!valid_bases(head, K) || (K != 2 && single_letter(head, K))) return;
    if (K != FirstK) {
      ls.held.keep(r, head);
      return;
    }
    report_frame(out_, K, r, head, 0);
    if (reportable_after_first_frame(r, K)) ls.held.keep(r, head);
  }

  template <int K>
  void write_held() {
    auto& held = std::get<K - FirstK>(lengths_).held;
    for (int f = K == FirstK ? 1 : 0; f < K; ++f) {
      for (std::size_t j = 0; j < held.count; ++j) report_frame(out_, K, held.runs[j].r, held.runs[j].head, f);
      if (held.overflow)
        period_runs_portable(sq_, held.overflow_from, K, [&](period_run r) {
          const char* head = sq_.data() + r.start;
          if (K == 2 || !single_letter(head, K)) report_frame(out_, K, r, head, f);
        });
    }
    if constexpr (K < LastK) write_held<K + 1>();
  }

  template <int... Ks>
  static std::tuple<length_scan<FirstK + Ks>...> make_lengths(std::integer_sequence<int, Ks...>);

  report_sink out_;
  std::string_view sq_;
  std::size_t base_ = 0;
  decltype(make_lengths(std::make_integer_sequence<int, LastK - FirstK + 1>{})) lengths_;
};

struct portable_blocks {
  template <class Feed>
  static void run(const char* p, std::size_t blocks, Feed& feed) {
    feed_blocks_portable(p, blocks, feed);
  }
};

struct avx2_blocks {
  template <class Feed>
  static void run(const char* p, std::size_t blocks, Feed& feed) {
    feed_blocks_avx2(p, blocks, feed);
  }
};

template <int FirstK, int LastK, class Blocks>
void scan_pass(std::FILE* out, std::string_view acc, std::string_view sq) {
  length_pass<FirstK, LastK, Blocks>(out, acc, sq).run();
}

template <int FirstK, int LastK>
void scan_fastest(std::FILE* out, std::string_view acc, std::string_view sq) {
  static const bool vector = cpu_has_avx2();
  if (vector) return scan_pass<FirstK, LastK, avx2_blocks>(out, acc, sq);
  scan_pass<FirstK, LastK, portable_blocks>(out, acc, sq);
}

std::string_view record_bases(const char* sq) {
  return sq && len_seq > 0 ? std::string_view(sq, static_cast<std::size_t>(len_seq)) : std::string_view();
}

}  // namespace

void scan_repeats(std::FILE* out, std::string_view acc, std::string_view sq, int k) {
  switch (k) {
    case 2: return scan_fastest<2, 2>(out, acc, sq);
    case 3: return scan_fastest<3, 3>(out, acc, sq);
    case 4: return scan_fastest<4, 4>(out, acc, sq);
    default: return;
  }
}

void scan_repeats_portable(std::FILE* out, std::string_view acc, std::string_view sq, int k) {
  switch (k) {
    case 2: return scan_pass<2, 2, portable_blocks>(out, acc, sq);
    case 3: return scan_pass<3, 3, portable_blocks>(out, acc, sq);
    case 4: return scan_pass<4, 4, portable_blocks>(out, acc, sq);
    default: return;
  }
}

void scan_all(std::FILE* out, std::string_view acc, std::string_view sq) { scan_fastest<2, 4>(out, acc, sq); }

void scan_all_portable(std::FILE* out, std::string_view acc, std::string_view sq) {
  scan_pass<2, 4, portable_blocks>(out, acc, sq);
}

void find_din(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 2); }
void find_trin(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 3); }
void find_tetran(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 4); }

void find_all(std::string_view acc, const char* sq) {
  // One pass finds the runs of all three lengths; the lines come out as
  // find_din, find_trin and find_tetran in turn would write them.
  scan_all(stdout, acc, record_bases(sq));
  if (std::ferror(stdout)) esci("Cannot write to standard output");
}
