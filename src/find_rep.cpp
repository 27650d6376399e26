// The tandem repeat scans. A run of c adjacent copies of a k-letter motif,
// read in frame f (windows at positions f, f+k, f+2k, ...), lies in a
// stretch of lowercase a/c/g/t bases that repeats itself with period k, and
// such a stretch is also what a repeat locus is. So the scan first finds
// every maximal stretch where s[p] == s[p+k], keeps those of valid bases,
// then reads each frame's copies (or the locus) off them; the windows of a
// frame never need to be compared. Frame-by-frame order: frame 0 over the
// whole record, then frame 1, and so on, within a frame by position; loci
// by position, then motif length.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>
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

// The motif is d letters repeated k / d times.
bool repeats_every(const char* motif, int k, int d) {
  if (k % d != 0) return false;
  for (int i = d; i < k; ++i)
    if (motif[i] != motif[i - d]) return false;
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
void report_frame(report_sink& out, int k, std::size_t least, period_run r, const char* head, int f) {
  frame_copies fc = in_frame(r, k, f);
  if (fc.copies < least) return;
  char motif[longest_motif] = {};
  const std::size_t shift = fc.first - r.start;
  for (int j = 0; j < k; ++j) motif[j] = head[(shift + static_cast<std::size_t>(j)) % static_cast<std::size_t>(k)];
  out.line(motif, k, fc.first, fc.copies);
}

bool reportable_after_first_frame(period_run r, int k, std::size_t least) {
  for (int f = 1; f < k; ++f)
    if (in_frame(r, k, f).copies >= least) return true;
  return false;
}

// ---- finding the period-k stretches ----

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

// Bit j of the result is set when bits j .. j + shortest - 1 of m are: each
// step keeps the bits whose run reaches on by a shift, the shifts doubling
// and the last one making up the rest. A stretch inside a block has at
// most 62 e-positions, so six steps do for any length; a step not needed
// shifts by 0. The shifts are worked out once, or when compiling.
struct run_steps {
  unsigned shift[6] = {};
  bool none = false;  // shortest beyond 62: no stretch inside a block
  // A run of 7 ones or more holds an aligned nibble of ones, one of 15 or
  // more an aligned byte: a test of a few steps that most blocks fail.
  std::uint64_t group_low = 0, group_high = 0;  // 0: no such test

  constexpr explicit run_steps(std::size_t shortest = 1) {
    if (shortest > 62) {
      none = true;
      return;
    }
    std::size_t have = 1;
    int i = 0;
    for (; 2 * have <= shortest; have *= 2) shift[i++] = static_cast<unsigned>(have);
    shift[5] = static_cast<unsigned>(shortest - have);
    if (shortest >= 15) {
      group_low = 0x0101010101010101ull;
      group_high = 0x8080808080808080ull;
    } else if (shortest >= 7) {
      group_low = 0x1111111111111111ull;
      group_high = 0x8888888888888888ull;
    }
  }

  // Whether m may hold a run of shortest ones: some aligned group of m is
  // all ones, that is some group of ~m is zero (the borrow test finds the
  // lowest zero group exactly, so it misses none).
  bool may_hold_run(std::uint64_t m) const {
    return group_low == 0 || ((~m - group_low) & m & group_high) != 0;
  }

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
void masks_portable(const char* p, period_masks& r, int first, int last) {
  for (int k = first; k <= last; ++k) r.m[k - 1] = 0;
  for (std::size_t w = 0; w < block / 8; ++w) {
    const char* q = p + 8 * w;
    const std::uint64_t here = load_word(q);
    for (int k = first; k <= last; ++k)
      r.m[k - 1] |= static_cast<std::uint64_t>(zero_bytes(here ^ load_word(q + k))) << (8 * w);
  }
}

// Runs that still have copies to report once the pass is over (the later
// frames, or every frame of the lengths written after the first) wait here.
// Should memory run short, those frames rescan the rest of the record from
// the first run that did not fit.
struct held_run {
  period_run r;
  char head[longest_motif];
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

  void keep(period_run r, const char* head, int k) {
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
    std::memcpy(h.head, head, static_cast<std::size_t>(k));
  }
};

// A locus found, waiting until no locus that starts before it can still
// be found.
struct locus_row {
  std::size_t start;
  std::size_t copies;
  int k;
  char motif[longest_motif];
};

// The loci found but not yet written, in order of start, then of k. A
// locus is known only when its stretch ends, and a long stretch of one
// length may start before the loci of others that end first: those wait
// for it. Each length finds its loci in order of start, so a new one
// mostly goes at the end.
struct pending_loci {
  locus_row* rows = nullptr;
  std::size_t head = 0;  // rows before it are written
  std::size_t count = 0;
  std::size_t capacity = 0;

  pending_loci() = default;
  pending_loci(const pending_loci&) = delete;
  pending_loci& operator=(const pending_loci&) = delete;
  ~pending_loci() {
    if (rows) std::free(rows);
  }

  static bool before(const locus_row& a, std::size_t start, int k) {
    return a.start != start ? a.start < start : a.k < k;
  }

  bool empty() const { return head == count; }

  void add(std::size_t start, std::size_t copies, int k, const char* motif) {
    if (count == capacity) {
      if (head > 0) {
        std::memmove(rows, rows + head, (count - head) * sizeof *rows);
        count -= head;
        head = 0;
      } else {
        std::size_t grown = capacity ? capacity * 2 : 256;
        void* p = std::realloc(rows, grown * sizeof *rows);
        if (!p) esci("No Memory for the repeat loci!");
        rows = static_cast<locus_row*>(p);
        capacity = grown;
      }
    }
    std::size_t at = count++;
    for (; at > head && !before(rows[at - 1], start, k); --at) rows[at] = rows[at - 1];
    locus_row& row = rows[at];
    row.start = start;
    row.copies = copies;
    row.k = k;
    std::memcpy(row.motif, motif, static_cast<std::size_t>(k));
  }

  // Writes, in order, the loci that start before limit.
  void write_before(std::size_t limit, report_sink& out) {
    for (; head < count && rows[head].start < limit; ++head)
      out.line(rows[head].motif, rows[head].k, rows[head].start, rows[head].copies);
    if (head == count) head = count = 0;
  }
};

constexpr auto tail_padding = [] {
  std::array<char, 3 * block> pad{};
  for (std::size_t j = 0; j < pad.size(); ++j) pad[j] = static_cast<char>(0x80 | (j & 0x7f));
  return pad;
}();

// One motif length within a pass over the record.
template <int K, int Least>
struct length_scan {
  mask_runs<K, Least> tracker;
  bool active = Least > 0;
  std::size_t least = static_cast<std::size_t>(Least);  // copies
  held_runs held;
};

// Scans the motif lengths FirstK .. LastK that the settings ask for in one
// pass over a record and writes their rows. Frame by frame: all of the
// smallest length's rows (frame 0 during the pass, the later frames after
// it), then each next length's. Loci: as they become final. Least: the
// copies of every length in FirstK .. LastK, all scanned; or 0, copies and
// lengths from the settings. Loci: one row per locus, else per frame.
template <int FirstK, int LastK, int Least, bool Loci, class Blocks>
class length_pass {
 public:
  length_pass(std::FILE* out, std::string_view acc, std::string_view sq, const scan_settings& s)
      : out_(out, acc, s.format, s.rows_before), sq_(sq) {
    set_up<FirstK>(s);
  }

  void run() {
    if (first_k_ == 0) return;
    const std::size_t n = sq_.size();
    const std::size_t whole = n >= block_reach ? (n - block_reach) / block + 1 : 0;
    auto feed = [this](const period_masks& pm, std::size_t offset) { feed_all<FirstK>(pm, base_ + offset); };
    Blocks::run(sq_.data(), whole, first_k_, last_k_, feed);
    // The tail goes through a padded copy, so that no byte past the
    // sequence is read. The padding is no base, and no two of its bytes
    // within 6 of each other are equal: it starts no stretch and extends
    // none.
    base_ = whole * block;
    char tail[tail_padding.size()];
    const std::size_t left = n - base_, tail_blocks = (left + block - 1) / block;
    std::memcpy(tail, tail_padding.data(), sizeof tail);
    if (left > 0) std::memcpy(tail, sq_.data() + base_, left);
    Blocks::run(tail, tail_blocks, first_k_, last_k_, feed);
    if constexpr (Loci)
      loci_waiting_.write_before(SIZE_MAX, out_);
    else
      write_held<FirstK>();
    out_.flush();
  }

 private:
  template <int K>
  void set_up(const scan_settings& s) {
    auto& ls = std::get<K - FirstK>(lengths_);
    if constexpr (Least == 0) {
      ls.active = s.min_copies[K] > 0;
      ls.least = static_cast<std::size_t>(ls.active ? s.min_copies[K] : 0);
      ls.tracker.set_shortest(ls.active ? (ls.least - 1) * K : 1);
    }
    if (ls.active) {
      scanned_[K] = true;
      if (first_k_ == 0) first_k_ = K;
      last_k_ = K;
    }
    if constexpr (K < LastK) set_up<K + 1>(s);
  }

  template <int K>
  void feed_all(const period_masks& pm, std::size_t at) {
    auto& ls = std::get<K - FirstK>(lengths_);
    if (Least > 0 || ls.active) ls.tracker.feed(pm.m[K - 1], at, [&](period_run r) { found<K>(ls, r); });
    if constexpr (K < LastK) {
      feed_all<K + 1>(pm, at);
    } else if (Loci && !loci_waiting_.empty()) {
      // No stretch found later starts before the open ones.
      loci_waiting_.write_before(open_from<FirstK>(at + block), out_);
    }
  }

  template <int K>
  std::size_t open_from(std::size_t end) const {
    const auto& ls = std::get<K - FirstK>(lengths_);
    std::size_t from = ls.active ? end - ls.tracker.carry : end;
    if constexpr (K < LastK) from = std::min(from, open_from<K + 1>(end));
    return from;
  }

  // A motif of a shorter length already scanned, repeated, or one letter
  // repeated at any length but the smallest: the locus is another's.
  bool another_locus(const char* motif, int k) const {
    if (k != first_k() && single_letter(motif, k)) return true;
    for (int d = 1; d < k; ++d)
      if (scanned_[d] && repeats_every(motif, k, d)) return true;
    return false;
  }

  template <int K>
  void found(length_scan<K, Least>& ls, period_run r) {
    // A stretch of bytes that are no bases may reach into the padding.
    if (r.start + r.len > sq_.size()) return;
    const char* head = sq_.data() + r.start;  // a run has at least 2K bases
    if (!valid_bases(head, K)) return;
    if constexpr (Loci) {
      if (!another_locus(head, K)) loci_waiting_.add(r.start, r.len / K, K, head);
      return;
    }
    if (K > 2 && single_letter(head, K)) return;
    if (K != first_k()) {
      ls.held.keep(r, head, K);
      return;
    }
    report_frame(out_, K, ls.least, r, head, 0);
    if (reportable_after_first_frame(r, K, ls.least)) ls.held.keep(r, head, K);
  }

  template <int K>
  void write_held() {
    const auto& ls = std::get<K - FirstK>(lengths_);
    const held_runs& held = ls.held;
    for (int f = K == first_k() ? 1 : 0; ls.active && f < K; ++f) {
      for (std::size_t j = 0; j < held.count; ++j) report_frame(out_, K, ls.least, held.runs[j].r, held.runs[j].head, f);
      if (held.overflow)
        period_runs_portable(sq_, held.overflow_from, K, ls.tracker.shortest(), [&](period_run r) {
          const char* head = sq_.data() + r.start;
          if (K <= 2 || !single_letter(head, K)) report_frame(out_, K, ls.least, r, head, f);
        });
    }
    if constexpr (K < LastK) write_held<K + 1>();
  }

  template <int... Ks>
  static std::tuple<length_scan<FirstK + Ks, Least>...> make_lengths(std::integer_sequence<int, Ks...>);

  int first_k() const {
    if constexpr (Least > 0) return FirstK;
    return first_k_;
  }

  report_sink out_;
  std::string_view sq_;
  std::size_t base_ = 0;
  decltype(make_lengths(std::make_integer_sequence<int, LastK - FirstK + 1>{})) lengths_;
  int first_k_ = 0, last_k_ = 0;  // the smallest and largest lengths scanned
  bool scanned_[longest_motif + 1] = {};
  pending_loci loci_waiting_;
};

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

// The default lengths and copies have a pass of their own, with both known
// when compiling; any other choice takes the pass that reads them from the
// settings.
bool default_lengths(const scan_settings& s) {
  return s.min_copies[1] == 0 && s.min_copies[2] == 4 && s.min_copies[3] == 4 && s.min_copies[4] == 4 &&
         s.min_copies[5] == 0 && s.min_copies[6] == 0;
}

template <class Blocks>
void scan_pass(std::FILE* out, std::string_view acc, std::string_view sq, const scan_settings& s) {
  const bool fixed = default_lengths(s);
  if (fixed && s.loci) return length_pass<2, 4, 4, true, Blocks>(out, acc, sq, s).run();
  if (fixed) return length_pass<2, 4, 4, false, Blocks>(out, acc, sq, s).run();
  if (s.loci) return length_pass<1, longest_motif, 0, true, Blocks>(out, acc, sq, s).run();
  length_pass<1, longest_motif, 0, false, Blocks>(out, acc, sq, s).run();
}

void scan_fastest(std::FILE* out, std::string_view acc, std::string_view sq, const scan_settings& s) {
  static const bool vector = cpu_has_avx2();
  if (vector) return scan_pass<avx2_blocks>(out, acc, sq, s);
  scan_pass<portable_blocks>(out, acc, sq, s);
}

scan_settings one_length(int k, int min_copies) {
  scan_settings s;
  for (int j = 0; j <= longest_motif; ++j) s.min_copies[j] = 0;
  if (k >= 1 && k <= longest_motif) s.min_copies[k] = min_copies;
  return s;
}

std::string_view record_bases(const char* sq) {
  return sq && len_seq > 0 ? std::string_view(sq, static_cast<std::size_t>(len_seq)) : std::string_view();
}

}  // namespace

void period_masks_portable(const char* p, std::size_t blocks, period_masks* out, int first, int last) {
  for (std::size_t i = 0; i < blocks; ++i) masks_portable(p + i * block, out[i], first, last);
}

void scan_record(std::FILE* out, std::string_view acc, std::string_view sq, const scan_settings& settings) {
  scan_fastest(out, acc, sq, settings);
}

void scan_record_portable(std::FILE* out, std::string_view acc, std::string_view sq, const scan_settings& settings) {
  scan_pass<portable_blocks>(out, acc, sq, settings);
}

void scan_repeats(std::FILE* out, std::string_view acc, std::string_view sq, int k) {
  scan_fastest(out, acc, sq, one_length(k, 4));
}

void scan_repeats_portable(std::FILE* out, std::string_view acc, std::string_view sq, int k) {
  scan_pass<portable_blocks>(out, acc, sq, one_length(k, 4));
}

void scan_all(std::FILE* out, std::string_view acc, std::string_view sq) { scan_fastest(out, acc, sq, scan_settings{}); }

void scan_all_portable(std::FILE* out, std::string_view acc, std::string_view sq) {
  scan_pass<portable_blocks>(out, acc, sq, scan_settings{});
}

scan_settings settings_of(const kalmot_options& o) {
  scan_settings s;
  s.format = o.format;
  s.loci = o.loci;
  std::memcpy(s.min_copies, o.min_copies, sizeof s.min_copies);
  return s;
}

void find_din(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 2); }
void find_trin(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 3); }
void find_tetran(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 4); }

void find_all(std::string_view acc, const char* sq) {
  // One pass finds the runs of every length; the rows come out as a pass
  // per length would write them. The rows are counted over the whole run.
  static scan_settings run_settings = settings_of(opts);
  static std::uint64_t rows = 0;
  run_settings.rows_before = &rows;
  scan_record(stdout, acc, record_bases(sq), run_settings);
  if (std::ferror(stdout)) esci("Cannot write to standard output");
}
