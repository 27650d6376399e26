// The tandem repeat scans, on the stretches that period_runs finds. A run of c adjacent copies of a k-letter motif,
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

#include "repeat_scan.h"

#include "fatal.h"
#include "kernels.h"
#include "long_loci.h"
#include "period_runs.h"
#include "test_hooks.h"

namespace {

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
void report_frame(row_sink& out, int k, std::size_t least, period_run r, const char* head, int f) {
  frame_copies fc = in_frame(r, k, f);
  if (fc.copies < least) return;
  repeat_row& row = out.next();
  row.start = fc.first;
  row.copies = fc.copies;
  row.k = k;
  const std::size_t shift = fc.first - r.start;
  for (int j = 0; j < k; ++j) row.motif[j] = head[(shift + static_cast<std::size_t>(j)) % static_cast<std::size_t>(k)];
}

bool reportable_after_first_frame(period_run r, int k, std::size_t least) {
  for (int f = 1; f < k; ++f)
    if (in_frame(r, k, f).copies >= least) return true;
  return false;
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
  ~held_runs() { clear(); }

  void swap(held_runs& o) noexcept {
    std::swap(runs, o.runs);
    std::swap(count, o.count);
    std::swap(capacity, o.capacity);
    std::swap(overflow, o.overflow);
    std::swap(overflow_from, o.overflow_from);
  }

  void clear() {
    if (runs) std::free(runs);
    runs = nullptr;
    count = capacity = 0;
    overflow = false;
  }

  // Inlined as it was before the pass grew: a call per held run costs the
  // default report about 1 % of its instructions.
  [[gnu::always_inline]] void keep(period_run r, const char* head, int k) {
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

// The loci found but not yet written, in order of start, then of k. A
// locus is known only when its stretch ends, and a long stretch of one
// length may start before the loci of others that end first: those wait
// for it. Each length finds its loci in order of start, so a new one
// mostly goes at the end.
struct pending_loci {
  repeat_row* rows = nullptr;
  std::size_t head = 0;  // rows before it are written
  std::size_t count = 0;
  std::size_t capacity = 0;
  // Past most waiting rows, none from overflow_from on is kept: those are
  // found again by a scan of the rest of the record. Only the stretches
  // open at that moment still add rows before it, one a length at most.
  std::size_t most = SIZE_MAX;
  bool overflow = false;
  std::size_t overflow_from = 0;

  explicit pending_loci(std::size_t most_waiting) : most(most_waiting) {}
  pending_loci(const pending_loci&) = delete;
  pending_loci& operator=(const pending_loci&) = delete;
  ~pending_loci() {
    if (rows) std::free(rows);
  }

  static bool before(const repeat_row& a, std::size_t start, int k) {
    return a.start != start ? a.start < start : a.k < k;
  }

  bool empty() const { return head == count; }

  // The fast path has one test, as it had before the bound: room_end is
  // the capacity, or where the bound is reached, or (past the bound) the
  // count itself, so that every row then takes the slow path.
  [[gnu::always_inline]] void add(std::size_t start, std::size_t copies, int k, const char* motif) {
    if (count == room_end && !make_room(start)) return;
    std::size_t at = count++;
    for (; at > head && !before(rows[at - 1], start, k); --at) rows[at] = rows[at - 1];
    repeat_row& row = rows[at];
    row.start = start;
    row.copies = copies;
    row.k = k;
    std::memcpy(row.motif, motif, static_cast<std::size_t>(std::min(k, repeat_row::inline_motif)));
  }

  // Writes, in order, the loci that start before limit.
  // tally: each locus written (of the lengths up to 6) goes to it too, so
  // that a locus found again by a pass that resumes is counted once.
  void write_before(std::size_t limit, row_sink& out, locus_tally* tally) {
    for (; head < count && rows[head].start < limit; ++head) {
      out.add(rows[head]);
      if (tally && rows[head].k <= longest_motif) tally->locus(rows[head].k, rows[head].motif, rows[head].copies);
    }
    // A room_end left behind by a head that moved on only sends a row to
    // the slow path early, which sets it again; an emptied queue sets it.
    if (head == count) {
      head = count = 0;
      set_room_end();
    }
  }

 private:
  std::size_t room_end = 0;

  std::size_t bound_end() const { return std::min(capacity, head + std::min(most, capacity)); }
  void set_room_end() { room_end = overflow ? count : bound_end(); }

  // Whether a row that starts at start is to be kept, with room made for it.
  [[gnu::noinline]] bool make_room(std::size_t start) {
    if (overflow) {
      if (start >= overflow_from) return false;
    } else if (count - head >= most && start > rows[head].start) {
      // The first row waiting stays, with the others of its start (one a
      // length), so that the next pass starts further on.
      overflow = true;
      overflow_from = start;
      while (count > head && rows[count - 1].start >= start) --count;
      set_room_end();
      return false;
    }
    if (count == capacity) {
      if (head > 0) {
        std::memmove(rows, rows + head, (count - head) * sizeof *rows);
        count -= head;
        head = 0;
      } else {
        std::size_t grown = capacity ? capacity * 2 : 256;
        void* p = std::realloc(rows, grown * sizeof *rows);
        if (!p) fatal("No Memory for the repeat loci!");
        rows = static_cast<repeat_row*>(p);
        capacity = grown;
      }
    }
    // Past the bound (rows of its own start, or before the overflow) the
    // queue may grow a little: set room_end to take one row at a time.
    room_end = overflow || count - head >= most ? count + 1 : bound_end();
    return true;
  }
};

// One motif length within a pass over the record.
template <int K, int Least>
struct length_scan {
  mask_runs<K, Least> tracker;
  bool active = Least > 0;
  std::size_t least = static_cast<std::size_t>(Least);  // copies
  held_runs held;  // a piece's pass holds its runs in its held_set
};

}  // namespace

// The runs a pass holds for the frames written after it, by motif length.
struct held_set {
  held_runs of[longest_motif + 1];

  std::size_t count() const {
    std::size_t n = 0;
    for (const held_runs& h : of) n += h.count;
    return n;
  }
  bool overflow() const {
    for (const held_runs& h : of)
      if (h.overflow) return true;
    return false;
  }
  void clear() {
    for (held_runs& h : of) h.clear();
  }
};

namespace {

// The part of a record a pass reports: the stretches that start in
// [from, to), both multiples of the block, so that every block's masks are
// those of the pass over the whole record. A stretch that starts in the
// piece is followed past its end until it closes; one that starts before
// it is another piece's. frame >= 0: only that frame's rows of the one
// length scanned, and nothing held. held: where the runs of the later
// frames go (else the pass keeps and writes them itself).
struct pass_range {
  std::size_t from = 0;
  std::size_t to = SIZE_MAX;
  int frame = -1;
  held_set* held = nullptr;
};

// Scans the motif lengths FirstK .. LastK that the settings ask for in one
// pass over a record and writes their rows. Frame by frame: all of the
// smallest length's rows (frame 0 during the pass, the later frames after
// it), then each next length's. Loci: as they become final. Least: the
// copies of every length in FirstK .. LastK, all scanned; or 0, copies and
// lengths from the settings. Loci: one row per locus, else per frame.
// Piece: a pass over part of the record (pass_range); the pass over a
// whole record has none of its checks. Long: the loci of the lengths over
// 6 too, found beside the others block by block (a whole record's pass
// only). Resumed: a pass of loci that starts at origin > 0, the rest of a
// record whose loci before origin are written; a stretch that goes on to
// the left of origin is then not one of its own.
template <int FirstK, int LastK, int Least, bool Loci, class Blocks, bool Piece, bool Long = false,
          bool Resumed = false>
class length_pass {
 public:
  length_pass(std::string_view sq, const scan_settings& s, row_sink& out, locus_tally* tally,
              const pass_range& range = {}, std::size_t origin = 0, std::size_t most_waiting = SIZE_MAX)
      : out_(out),
        tally_(tally),
        full_(sq),
        sq_(sq.substr(Resumed ? origin : 0)),
        origin_(Resumed ? origin : 0),
        range_(range),
        piece_held_(range.held),
        long_(sq_, s.long_min_copies, std::is_same_v<Blocks, avx2_blocks>),
        loci_waiting_(most_waiting) {
    set_up<FirstK>(s);
    if constexpr (Long) {
      for (int k = longest_motif + 1; k <= longest_locus_motif; ++k)
        if (s.long_min_copies[k] > 0) scanned_[k] = true;
      if (first_k_ == 0) first_k_ = long_.first();
    }
  }

  /// Loci: where the rest of the record is to be scanned again, past the
  /// loci that could wait; SIZE_MAX when all are written.
  std::size_t run() {
    if (first_k_ == 0) return SIZE_MAX;
    const std::size_t n = sq_.size();
    if constexpr (Long) {
      if constexpr (Piece) long_.start_at(std::min(range_.from / block * block, n));
      if (short_first_k_ == 0) {
        if constexpr (Piece) {
          // The piece, then a stretch of it that runs on, a few blocks at
          // a time, until it closes.
          long_.advance(range_.to, [this](int k, period_run r) { found_long(k, r); });
          for (std::size_t at = range_.to; at < n && long_.open_in(range_.from, range_.to);) {
            at = at + 16 * block;
            long_.advance(at, [this](int k, period_run r) { found_long(k, r); });
          }
          if (long_.open_in(range_.from, range_.to) || range_.to >= n)
            long_.advance(SIZE_MAX, [this](int k, period_run r) { found_long(k, r); });
          return finish();
        }
        long_.advance(SIZE_MAX, [this](int k, period_run r) { found_long(k, r); });
        return finish();
      }
    }
    whole_ = n >= block_reach ? (n - block_reach) / block + 1 : 0;
    const std::size_t blocks = whole_ + (n - whole_ * block + block - 1) / block;
    if constexpr (!Piece) {
      feed_blocks(0, blocks);
    } else {
      if (range_.from > 0) open_before<FirstK>(range_.from);
      std::size_t at = std::min(range_.from / block, blocks);
      const std::size_t end = std::min((range_.to + block - 1) / block, blocks);
      feed_blocks(at, end);
      // A stretch of the piece that runs on is followed, a few blocks at a
      // time, until it closes.
      for (at = end; at < blocks && open_in_piece<FirstK>(at * block);) {
        const std::size_t next = std::min(at + 16, blocks);
        feed_blocks(at, next);
        at = next;
      }
      // The stretches still open at the record's end close with it; a
      // piece that stopped before the end has none of its own open.
      if constexpr (Long)
        if (at >= blocks) long_.advance(SIZE_MAX, [this](int k, period_run r) { found_long(k, r); });
      return finish();
    }
    if constexpr (Long) long_.advance(SIZE_MAX, [this](int k, period_run r) { found_long(k, r); });
    return finish();
  }

 private:
  std::size_t finish() {
    if constexpr (Loci)
      loci_waiting_.write_before(SIZE_MAX, out_, tally_);
    else if (held_any_ && !(Piece && range_.held))
      write_held<FirstK>();
    out_.flush();
    if constexpr (Loci)
      if (loci_waiting_.overflow) return loci_waiting_.overflow_from;
    return SIZE_MAX;
  }

  // A stretch that starts at the pass's origin and repeats one more byte to
  // its left is the end of one that the pass before has written.
  bool goes_on_left(std::size_t start, int k) const {
    if constexpr (!Resumed) return false;
    return origin_ > 0 && start == 0 && full_[origin_ - 1] == full_[origin_ - 1 + static_cast<std::size_t>(k)];
  }
  // Where the pass starts in the record: 0 but for a pass that resumes.
  std::size_t origin() const {
    if constexpr (Resumed) return origin_;
    return 0;
  }

  void found_long(int k, period_run r) {
    if (r.start + r.len > sq_.size()) return;
    if constexpr (Piece)
      if (r.start < range_.from || r.start >= range_.to) return;
    const char* head = sq_.data() + r.start;
    if (!valid_bases(head, k) || goes_on_left(r.start, k) || another_locus(head, k)) return;
    loci_waiting_.add(origin() + r.start, r.len / static_cast<std::size_t>(k), k, head);
  }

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
      if (short_first_k_ == 0) short_first_k_ = K;
      last_k_ = K;
    }
    if constexpr (K < LastK) set_up<K + 1>(s);
  }

  // Feeds the masks of blocks [i, j). Those past the last whole block go
  // through a padded copy of the tail, so that no byte past the sequence
  // is read.
  __attribute__((always_inline)) void feed_blocks(std::size_t i, std::size_t j) {
    auto feed = [this](const period_masks& pm, std::size_t offset) { feed_all<FirstK>(pm, base_ + offset); };
    if (i < whole_) {
      const std::size_t to = std::min(j, whole_);
      base_ = i * block;
      Blocks::run(sq_.data() + base_, to - i, first_k_, last_k_, feed);
      i = to;
    }
    if (i >= j) return;
    char tail[tail_padding.size()];
    const std::size_t left = sq_.size() - whole_ * block;
    std::memcpy(tail, tail_padding.data(), sizeof tail);
    if (left > 0) std::memcpy(tail, sq_.data() + whole_ * block, left);
    base_ = i * block;
    Blocks::run(tail + (i - whole_) * block, j - i, first_k_, last_k_, feed);
  }

  // A piece that starts inside a stretch: the stretch is an earlier
  // piece's, and a carry of one marks it as begun before this one.
  template <int K>
  void open_before(std::size_t from) {
    auto& ls = std::get<K - FirstK>(lengths_);
    const std::size_t p = from - 1;
    if (ls.active && p + K < sq_.size() && sq_[p] == sq_[p + K]) ls.tracker.carry = 1;
    if constexpr (K < LastK) open_before<K + 1>(from);
  }

  // Whether a stretch that starts before range_.to is still open at end.
  template <int K>
  bool open_in_piece(std::size_t end) const {
    const auto& ls = std::get<K - FirstK>(lengths_);
    if (ls.active && ls.tracker.carry > 0) {
      const std::size_t start = end - ls.tracker.carry;
      if (start >= range_.from && start < range_.to) return true;
    }
    if constexpr (K < LastK) return open_in_piece<K + 1>(end);
    if constexpr (Long) return long_.open_in(range_.from, range_.to);
    return false;
  }

  template <int K>
  void feed_all(const period_masks& pm, std::size_t at) {
    auto& ls = std::get<K - FirstK>(lengths_);
    if (Least > 0 || ls.active) ls.tracker.feed(pm.m[K - 1], at, [&](period_run r) { found<K>(ls, r); });
    if constexpr (K < LastK) {
      feed_all<K + 1>(pm, at);
    } else {
      if constexpr (Long) long_.advance(at + block, [this](int k, period_run r) { found_long(k, r); });
      // No stretch found later starts before the open ones.
      if (Loci && !loci_waiting_.empty()) {
        std::size_t open = open_from<FirstK>(at + block);
        if constexpr (Long) open = std::min(open, long_.open_from());
        loci_waiting_.write_before(origin() + open, out_, tally_);
      }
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
    if constexpr (Piece)
      if (r.start < range_.from || r.start >= range_.to) return;
    const char* head = sq_.data() + r.start;  // a run has at least 2K bases
    if (!valid_bases(head, K)) return;
    if constexpr (Loci) {
      if (!goes_on_left(r.start, K) && !another_locus(head, K)) loci_waiting_.add(origin() + r.start, r.len / K, K, head);
      return;
    }
    if (tally_ && !another_locus(head, K)) tally_->locus(K, head, r.len / K);
    if (K > 2 && single_letter(head, K)) return;
    if (Piece && range_.frame >= 0) {
      report_frame(out_, K, ls.least, r, head, range_.frame);
      return;
    }
    if (K != first_k()) {
      held_of<K>().keep(r, head, K);
      held_any_ = true;
      return;
    }
    report_frame(out_, K, ls.least, r, head, 0);
    if (reportable_after_first_frame(r, K, ls.least)) {
      held_of<K>().keep(r, head, K);
      held_any_ = true;
    }
  }

  template <int K>
  void write_held() {
    const auto& ls = std::get<K - FirstK>(lengths_);
    const held_runs& held = held_of<K>();
    for (int f = K == first_k() ? 1 : 0; ls.active && f < K; ++f) {
      for (std::size_t j = 0; j < held.count; ++j)
        report_frame(out_, K, ls.least, held.runs[j].r, held.runs[j].head, f);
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

  row_sink& out_;
  locus_tally* tally_;
  std::string_view full_;  // the whole record
  std::string_view sq_;    // from origin_ on
  std::size_t origin_;
  pass_range range_;
  held_set* piece_held_;

  template <int K>
  held_runs& held_of() {
    if constexpr (Piece)
      if (piece_held_) return piece_held_->of[K];
    return std::get<K - FirstK>(lengths_).held;
  }
  std::size_t base_ = 0, whole_ = 0;
  bool held_any_ = false;  // a record of short reads mostly holds nothing
  decltype(make_lengths(std::make_integer_sequence<int, LastK - FirstK + 1>{})) lengths_;
  int first_k_ = 0, last_k_ = 0;  // the smallest and largest lengths scanned
  int short_first_k_ = 0;         // the smallest of those up to 6
  bool scanned_[longest_locus_motif + 1] = {};
  struct no_long_scan {
    no_long_scan(std::string_view, const int*, bool) {}
    int first() const { return 0; }
  };
  [[no_unique_address]] std::conditional_t<Long, long_period_scan, no_long_scan> long_;
  pending_loci loci_waiting_;
};

// The default lengths and copies have a pass of their own, with both known
// when compiling; any other choice takes the pass that reads them from the
// settings.
bool default_lengths(const scan_settings& s) {
  return s.min_copies[1] == 0 && s.min_copies[2] == 4 && s.min_copies[3] == 4 && s.min_copies[4] == 4 &&
         s.min_copies[5] == 0 && s.min_copies[6] == 0;
}

template <class Blocks, bool Piece = false>
void scan_pass(std::string_view sq, const scan_settings& s, row_sink& out, locus_tally* tally = nullptr,
               const pass_range& range = {}) {
  const bool fixed = default_lengths(s);
  if constexpr (Piece) {
    if (s.loci && s.long_lengths())
      return length_pass<1, longest_motif, 0, true, Blocks, Piece, true>(sq, s, out, tally, range).run(), void();
    if (fixed && s.loci) return length_pass<2, 4, 4, true, Blocks, Piece>(sq, s, out, tally, range).run(), void();
    if (fixed) return length_pass<2, 4, 4, false, Blocks, Piece>(sq, s, out, tally, range).run(), void();
    if (s.loci) return length_pass<1, longest_motif, 0, true, Blocks, Piece>(sq, s, out, tally, range).run(), void();
    length_pass<1, longest_motif, 0, false, Blocks, Piece>(sq, s, out, tally, range).run();
    return;
  }
  if (fixed && !s.loci) return length_pass<2, 4, 4, false, Blocks, false>(sq, s, out, tally).run(), void();
  if (!s.loci) return length_pass<1, longest_motif, 0, false, Blocks, false>(sq, s, out, tally).run(), void();
  // Loci: again from where the loci waiting overflowed, until none do. They
  // take at most 32 bytes for every 160 bases of the record, so that
  // memory stays within 1.2 bytes per base.
  const std::size_t most = std::min(s.loci_waiting_most, std::max<std::size_t>(4096, sq.size() / 160));
  const bool long_lengths = s.long_lengths();
  // The first pass starts at the record's start, with nothing to the left
  // to look at; the passes that resume are instances of their own.
  std::size_t from = 0;
  if (long_lengths)
    from = length_pass<1, longest_motif, 0, true, Blocks, false, true>(sq, s, out, tally, {}, 0, most).run();
  else if (fixed)
    from = length_pass<2, 4, 4, true, Blocks, false>(sq, s, out, tally, {}, 0, most).run();
  else
    from = length_pass<1, longest_motif, 0, true, Blocks, false>(sq, s, out, tally, {}, 0, most).run();
  while (from != SIZE_MAX) {
    if (long_lengths)
      from = length_pass<1, longest_motif, 0, true, Blocks, false, true, true>(sq, s, out, tally, {}, from, most).run();
    else if (fixed)
      from = length_pass<2, 4, 4, true, Blocks, false, false, true>(sq, s, out, tally, {}, from, most).run();
    else
      from = length_pass<1, longest_motif, 0, true, Blocks, false, false, true>(sq, s, out, tally, {}, from, most).run();
  }
}

// A piece's pass, and its loci to tally if given.
void scan_range(std::string_view sq, const scan_settings& s, row_sink& out, const pass_range& range,
                locus_tally* tally = nullptr) {
  static const bool vector = cpu_has_avx2();
  if (vector) return scan_pass<avx2_blocks, true>(sq, s, out, tally, range);
  scan_pass<portable_blocks, true>(sq, s, out, tally, range);
}

}  // namespace

void scan_record(const record& r, const scan_settings& settings, row_sink& out) {
  static const bool vector = cpu_has_avx2();
  if (vector) return scan_pass<avx2_blocks>(r.bases, settings, out);
  scan_pass<portable_blocks>(r.bases, settings, out);
}

void scan_and_tally(const record& r, const scan_settings& settings, row_sink& out, locus_tally* loci) {
  static const bool vector = cpu_has_avx2();
  if (vector) return scan_pass<avx2_blocks>(r.bases, settings, out, loci);
  scan_pass<portable_blocks>(r.bases, settings, out, loci);
}

void scan_record_portable(const record& r, const scan_settings& settings, row_sink& out) {
  scan_pass<portable_blocks>(r.bases, settings, out);
}

void require_min_length(scan_settings& s, long min_length) {
  if (min_length <= 0) return;
  auto raise = [&](int& copies, int k) {
    if (copies > 0) copies = std::max<long>(copies, (min_length + k - 1) / k);
  };
  for (int k = 1; k <= longest_motif; ++k) raise(s.min_copies[k], k);
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) raise(s.long_min_copies[k], k);
}

scan_settings scan_settings_of(const kalmot_options& o) {
  scan_settings s;
  s.loci = o.loci || o.compound >= 0 || o.imperfect;
  std::memcpy(s.min_copies, o.min_copies, sizeof s.min_copies);
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) s.long_min_copies[k] = o.min_copies[k];
  require_min_length(s, o.min_length);
  return s;
}

piece_scan::piece_scan(const record& r, const scan_settings& s, const piece_settings& p, bool tallied)
    : sq_(r.bases), settings_(s) {
  std::size_t bases = p.bases;
  if (s.loci || tallied) {
    // A length up to 6 counts as one; one over 6 as 2 / k of one: two of
    // its stretches start more than k apart (a stretch holds two copies),
    // so a piece holds at most 2 / k as many of its loci.
    double lengths = 0;
    for (int k = 1; k <= longest_motif; ++k) lengths += s.min_copies[k] > 0;
    for (int k = longest_motif + 1; k <= longest_locus_motif; ++k)
      if (s.long_min_copies[k] > 0) lengths += 2.0 / k;
    bases = static_cast<std::size_t>(static_cast<double>(bases) / std::max(lengths, 1.0));
  }
  piece_bases_ = std::max<std::size_t>(block, (bases + block - 1) / block * block);
  pieces_ = std::max<std::size_t>(1, (sq_.size() + piece_bases_ - 1) / piece_bases_);
  held_left_ = p.held_bytes / sizeof(held_run);
  phases_.push_back({0, -1});
  if (s.loci) return;
  held_.resize(pieces_);
  rescan_.assign(pieces_, 0);
  int first = 0;
  for (int k = 1; k <= longest_motif; ++k) {
    if (s.min_copies[k] <= 0) continue;
    if (first == 0) first = k;
    for (int f = k == first ? 1 : 0; f < k; ++f) phases_.push_back({k, f});
  }
}

piece_scan::~piece_scan() = default;

bool piece_scan::all_held() const {
  for (char r : rescan_)
    if (r) return false;
  return true;
}

std::size_t piece_scan::held_rows(std::size_t phase, std::size_t piece) const {
  if (rescan_[piece]) return SIZE_MAX;
  return held_[piece] ? held_[piece]->of[phases_[phase].k].count : 0;
}

bool piece_scan::reserve(std::size_t runs) {
  std::size_t left = held_left_.load(std::memory_order_relaxed);
  do {
    if (runs > left) return false;
  } while (!held_left_.compare_exchange_weak(left, left - runs, std::memory_order_relaxed));
  return true;
}

void piece_scan::run(std::size_t phase, std::size_t piece, row_sink& out, locus_tally* tally) {
  const std::size_t from = piece * piece_bases_;
  const std::size_t to = piece + 1 == pieces_ ? sq_.size() : from + piece_bases_;
  const auto [k, frame] = phases_[phase];
  if (tally && phase == 0) tally->piece_bases(sq_.substr(from, to - from));
  if (settings_.loci) return scan_range(sq_, settings_, out, {from, to, -1, nullptr}, tally);
  if (k == 0) {
    held_set held;
    scan_range(sq_, settings_, out, {from, to, -1, &held}, tally);
    // Past the budget, or should a length hold more than it may, the later
    // frames scan the piece again.
    if (held.overflow() || !reserve(held.count())) {
      rescan_[piece] = 1;
    } else if (held.count() > 0) {
      held_[piece] = std::make_unique<held_set>();
      for (int j = 0; j <= longest_motif; ++j) held_[piece]->of[j].swap(held.of[j]);
    }
    return;
  }
  if (rescan_[piece]) {
    scan_settings one = settings_;
    for (int j = 1; j <= longest_motif; ++j)
      if (j != k) one.min_copies[j] = 0;
    return scan_range(sq_, one, out, {from, to, frame, nullptr});
  }
  if (!held_[piece]) return;
  const held_runs& runs = held_[piece]->of[k];
  const std::size_t least = static_cast<std::size_t>(settings_.min_copies[k]);
  for (std::size_t j = 0; j < runs.count; ++j) report_frame(out, k, least, runs.runs[j].r, runs.runs[j].head, frame);
}
