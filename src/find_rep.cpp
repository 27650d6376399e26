// The tandem repeat scans. A run of c >= 4 adjacent copies of a k-letter
// motif, read in frame f (windows at positions f, f+k, f+2k, ...), is a
// stretch of lowercase a/c/g/t bases that repeats itself with period k. So
// the scan first finds every maximal stretch where s[p] == s[p+k] over valid
// bases, then reads each frame's copies off it; the windows of a frame never
// need to be compared. Output order: frame 0 over the whole record, then
// frame 1, and so on; within a frame by position.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ider.h"

namespace {

/// Bases [start, start + len) are lowercase a/c/g/t, repeat with period k,
/// and the stretch cannot be extended either way.
struct period_run {
  std::size_t start;
  std::size_t len;
};

constexpr int min_copies = 4;

bool is_acgt(unsigned char c) { return c == 'a' || c == 'c' || c == 'g' || c == 't'; }

char* put_padded(char* out, std::size_t value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

template <std::size_t n>
char* put_literal(char* out, const char (&text)[n]) {
  std::memcpy(out, text, n - 1);
  return out + n - 1;
}

// "Accession: X Start:       1 End:       8 <<ac>> repeated   4 times."
// built in one buffer and written with one call.
void report_line(std::FILE* out, std::string_view acc, const char* motif, int k, std::size_t first,
                 std::size_t copies) {
  constexpr std::size_t short_name = 128;
  char line[short_name + 128];
  char* p = put_literal(line, "Accession: ");
  if (acc.size() <= short_name) {
    std::memcpy(p, acc.data(), acc.size());
    p += acc.size();
  } else {
    fwrite_unlocked(line, 1, static_cast<std::size_t>(p - line), out);
    fwrite_unlocked(acc.data(), 1, acc.size(), out);
    p = line;
  }
  p = put_literal(p, " Start: ");
  p = put_padded(p, first + 1, 7);
  p = put_literal(p, " End: ");
  p = put_padded(p, first + copies * static_cast<std::size_t>(k), 7);
  p = put_literal(p, " <<<<");
  p -= 4 - k;
  for (int i = 0; i < k; ++i) *p++ = motif[i];
  p = put_literal(p, ">>>>");
  p -= 4 - k;
  p = put_literal(p, " repeated ");
  p = put_padded(p, copies, 3);
  p = put_literal(p, " times.\n");
  fwrite_unlocked(line, 1, static_cast<std::size_t>(p - line), out);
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

bool report_frame(std::FILE* out, std::string_view acc, std::string_view sq, int k, period_run r, int f) {
  frame_copies fc = in_frame(r, k, f);
  if (fc.copies < min_copies) return false;
  report_line(out, acc, sq.data() + fc.first, k, fc.first, fc.copies);
  return true;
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

// Turns 64-position masks of the e-positions into stretches, carrying a
// stretch that runs over the end of a block into the next.
struct mask_runs {
  std::size_t carry = 0;  // e-positions of the open stretch before this block
  std::size_t shortest;
  std::size_t k;

  // Bit j of the result is set when bits j .. j+len-1 of m are all set.
  static std::uint64_t starts_of_runs(std::uint64_t m, std::size_t len) {
    std::size_t have = 1;
    while (have * 2 <= len) {
      m &= m >> have;
      have *= 2;
    }
    if (have < len) m &= m >> (len - have);
    return m;
  }

  template <class Sink>
  void feed(std::uint64_t m, std::size_t base, Sink& sink) {
    if (m == ~std::uint64_t{0}) {
      carry += 64;
      return;
    }
    std::size_t bottom = static_cast<std::size_t>(__builtin_ctzll(~m));
    if (carry + bottom >= shortest) sink(period_run{base - carry, carry + bottom + k});
    std::size_t top = static_cast<std::size_t>(__builtin_clzll(~m));
    std::uint64_t inner = m & (~std::uint64_t{0} << bottom) & (~std::uint64_t{0} >> top);
    if (inner != 0) {
      std::uint64_t starts = starts_of_runs(inner, shortest);
      while (starts != 0) {
        std::size_t j = static_cast<std::size_t>(__builtin_ctzll(starts));
        std::size_t len = static_cast<std::size_t>(__builtin_ctzll(~(inner >> j)));
        sink(period_run{base + j, len + k});
        std::size_t past = j + len;
        starts = past >= 64 ? 0 : starts & (~std::uint64_t{0} << past);
      }
    }
    carry = top;
  }
};

#if defined(__SSE2__)
// Bit j: s[p+j] is a lowercase a/c/g/t equal to s[p+j+k]. Reads p[0, 64+k).
std::uint64_t period_mask(const char* p, int k) {
  const __m128i a = _mm_set1_epi8('a'), c = _mm_set1_epi8('c');
  const __m128i g = _mm_set1_epi8('g'), t = _mm_set1_epi8('t');
  std::uint64_t m = 0;
  for (int q = 0; q < 4; ++q) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q + k));
    __m128i valid = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, c)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, g), _mm_cmpeq_epi8(v, t)));
    __m128i same = _mm_and_si128(valid, _mm_cmpeq_epi8(v, w));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(same))) << (16 * q);
  }
  return m;
}

template <class Sink>
void period_runs_sse2(std::string_view sq, std::size_t from, int k, Sink&& sink) {
  const std::size_t n = sq.size(), uk = static_cast<std::size_t>(k);
  if (n <= uk + from) return;
  mask_runs runs{0, (min_copies - 1) * uk, uk};
  std::size_t b = from;
  for (; b + 64 + uk <= n; b += 64) runs.feed(period_mask(sq.data() + b, k), b, sink);
  // The tail goes through a zero-padded copy: zero is no base, so no
  // stretch reaches past the end, and no byte past the sequence is read.
  char tail[64 * 3] = {};
  std::memcpy(tail, sq.data() + b, n - b);
  for (std::size_t off = 0; b + off < n; off += 64) runs.feed(period_mask(tail + off, k), b + off, sink);
}
#endif

// Runs that have copies to report in a later frame wait here until frame 0
// is done. Should memory run short, the later frames rescan the rest of the
// record from the first run that did not fit.
struct later_runs {
  period_run* runs = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
  bool overflow = false;
  std::size_t overflow_from = 0;

  static constexpr std::size_t most = std::size_t{1} << 20;

  void keep(period_run r) {
    if (overflow) return;
    if (count == capacity) {
      std::size_t grown = capacity ? capacity * 2 : 4096;
      void* p = grown <= most ? std::realloc(runs, grown * sizeof *runs) : nullptr;
      if (!p) {
        overflow = true;
        overflow_from = r.start;
        return;
      }
      runs = static_cast<period_run*>(p);
      capacity = grown;
    }
    runs[count++] = r;
  }
  ~later_runs() { std::free(runs); }
};

template <class FindRuns>
void scan_with(std::FILE* out, std::string_view acc, std::string_view sq, int k, FindRuns find_runs) {
  if (k < 2 || k > 4) return;
  const bool homopolymers_count = k == 2;
  later_runs later;
  find_runs(sq, 0, k, [&](period_run r) {
    if (!homopolymers_count && single_letter(sq.data() + r.start, k)) return;
    report_frame(out, acc, sq, k, r, 0);
    if (reportable_after_first_frame(r, k)) later.keep(r);
  });
  for (int f = 1; f < k; ++f) {
    for (std::size_t i = 0; i < later.count; ++i) report_frame(out, acc, sq, k, later.runs[i], f);
    if (later.overflow)
      find_runs(sq, later.overflow_from, k, [&](period_run r) {
        if (homopolymers_count || !single_letter(sq.data() + r.start, k)) report_frame(out, acc, sq, k, r, f);
      });
  }
}

std::string_view record_bases(const char* sq) {
  return sq && len_seq > 0 ? std::string_view(sq, static_cast<std::size_t>(len_seq)) : std::string_view();
}

}  // namespace

void scan_repeats_portable(std::FILE* out, std::string_view acc, std::string_view sq, int k) {
  scan_with(out, acc, sq, k, [](std::string_view s, std::size_t from, int kk, auto&& sink) {
    period_runs_portable(s, from, kk, sink);
  });
}

void scan_repeats(std::FILE* out, std::string_view acc, std::string_view sq, int k) {
#if defined(__SSE2__)
  scan_with(out, acc, sq, k, [](std::string_view s, std::size_t from, int kk, auto&& sink) {
    period_runs_sse2(s, from, kk, sink);
  });
#else
  scan_repeats_portable(out, acc, sq, k);
#endif
}

void find_din(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 2); }
void find_trin(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 3); }
void find_tetran(std::string_view acc, const char* sq) { scan_repeats(stdout, acc, record_bases(sq), 4); }

void find_all(std::string_view acc, const char* sq) {
  find_din(acc, sq);
  find_trin(acc, sq);
  find_tetran(acc, sq);
  if (std::ferror(stdout)) esci("Cannot write to standard output");
}
