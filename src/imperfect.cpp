#include "imperfect.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "model_text.h"
#include "period_runs.h"
#include "row_sink.h"
#include "scan_workers.h"

namespace {

// Deletions go round the cycle of phases: once round from the first, then
// on from the last to the first for as long as that still lowers a cell (a
// run of k deletions comes back to the phase it left at a cost, so no path
// goes round twice).
template <class Cost>
void relax_deletions(Cost* row, int k, Cost step) {
  for (int j = 0; j + 1 < k; ++j) {
    const Cost through = row[j] + step;
    if (through < row[j + 1]) row[j + 1] = through;
  }
  for (int j = k - 1, next = 0; next < k; j = next++) {
    const Cost through = row[j] + step;
    if (!(through < row[next])) break;
    row[next] = through;
  }
}

// The cost of a column pair, compared first by errors, then by matches,
// then by substitutions (more is better for both).
struct cost {
  long errors = 0, matches = 0, substitutions = 0;
  friend bool operator<(const cost& a, const cost& b) {
    if (a.errors != b.errors) return a.errors < b.errors;
    if (a.matches != b.matches) return a.matches > b.matches;
    return a.substitutions > b.substitutions;
  }
  friend cost operator+(const cost& a, const cost& b) {
    return {a.errors + b.errors, a.matches + b.matches, a.substitutions + b.substitutions};
  }
};

}  // namespace

namespace {

// The extension over at most most bases from p on, stepping by step (+1 to
// the right, -1 to the left), up to the first byte that is no base; K is
// known when compiling, so that the cells stay in registers.
template <int K>
std::size_t extend_from(const char* p, std::ptrdiff_t step, std::size_t most, const char* pattern, int max_errors) {
  if constexpr (K == 1) {
    // One phase: the least cost is the count of other bases.
    int least = 0, error_rows = 0;
    long best_score = 0;
    std::size_t best = 0;
    for (std::size_t i = 0; i < most; ++i, p += step) {
      const char c = *p;
      if (!is_acgt(static_cast<unsigned char>(c))) break;
      const bool error = c != pattern[0];
      least += error;
      error_rows = error ? error_rows + 1 : 0;
      if (error_rows > max_errors) break;
      const long score = static_cast<long>(i + 1) - extension_error_weight * least;
      if (score > best_score) {
        best_score = score;
        best = i + 1;
      }
    }
    return best;
  }
  int prev[K], cur[K];
  // No base taken yet: the pattern's first j letters left out.
  for (int j = 0; j < K; ++j) prev[j] = j;
  int least_before = 0, error_rows = 0;
  long best_score = 0;
  std::size_t best = 0;
  for (std::size_t i = 0; i < most; ++i, p += step) {
    const char c = *p;
    if (!is_acgt(static_cast<unsigned char>(c))) break;
    for (int j = 0; j < K; ++j) {
      const int diagonal = prev[j == 0 ? K - 1 : j - 1] + (c == pattern[j == 0 ? K - 1 : j - 1] ? 0 : 1);
      cur[j] = std::min(prev[j] + 1, diagonal);  // the base inserted, or against the motif
    }
    relax_deletions(cur, K, 1);
    int least = cur[0];
    for (int j = 1; j < K; ++j) least = std::min(least, cur[j]);
    error_rows = least > least_before ? error_rows + 1 : 0;
    if (error_rows > max_errors) break;
    least_before = least;
    const long score = static_cast<long>(i + 1) - extension_error_weight * least;
    if (score > best_score) {
      best_score = score;
      best = i + 1;
    }
    for (int j = 0; j < K; ++j) prev[j] = cur[j];
  }
  return best;
}

std::size_t extend_any(const char* p, std::ptrdiff_t step, std::size_t most, const char* pattern, int k,
                       int max_errors) {
  switch (k) {
    case 1: return extend_from<1>(p, step, most, pattern, max_errors);
    case 2: return extend_from<2>(p, step, most, pattern, max_errors);
    case 3: return extend_from<3>(p, step, most, pattern, max_errors);
    case 4: return extend_from<4>(p, step, most, pattern, max_errors);
    case 5: return extend_from<5>(p, step, most, pattern, max_errors);
    default: return extend_from<6>(p, step, most, pattern, max_errors);
  }
}

// The costs of align_to_repeat as one number when the text is shorter than
// 2^20: errors * 2^42 - matches * 2^21 - substitutions, least best; the
// order is that of cost.
struct packed_cost {
  static constexpr int match_shift = 21, error_shift = 42;
  std::int64_t v = 0;
  friend bool operator<(packed_cost a, packed_cost b) { return a.v < b.v; }
  friend packed_cost operator+(packed_cost a, packed_cost b) { return {a.v + b.v}; }
  static packed_cost of(long errors, long matches, long substitutions) {
    return {(std::int64_t{errors} << error_shift) - (std::int64_t{matches} << match_shift) - substitutions};
  }
  cost unpacked() const {
    const std::int64_t unit = std::int64_t{1} << error_shift;
    const std::int64_t errors = (v + unit - 1) >> error_shift;  // rounded up: the rest is below one unit
    const std::int64_t rest = errors * unit - v;
    return {errors, rest >> match_shift, rest & ((std::int64_t{1} << match_shift) - 1)};
  }
};
cost unpacked(const cost& c) { return c; }
cost unpacked(const packed_cost& c) { return c.unpacked(); }
template <class C>
C cost_of(long errors, long matches, long substitutions) {
  if constexpr (std::is_same_v<C, packed_cost>) return packed_cost::of(errors, matches, substitutions);
  else return cost{errors, matches, substitutions};
}

template <class C, int K>
cost align_as(std::string_view text, const char* motif) {
  C prev[K], cur[K];
  const C match = cost_of<C>(0, 1, 0), substitution = cost_of<C>(1, 0, 1), gap = cost_of<C>(1, 0, 0);
  for (int j = 0; j < K; ++j) prev[j] = C{};  // any place of the motif first
  auto row = [&](char c) {
    for (int j = 0; j < K; ++j) {
      const int from = j == 0 ? K - 1 : j - 1;
      const C diagonal = prev[from] + (c == motif[from] ? match : substitution);
      const C inserted = prev[j] + gap;
      cur[j] = diagonal < inserted ? diagonal : inserted;
    }
    relax_deletions(cur, K, gap);
    for (int j = 0; j < K; ++j) prev[j] = cur[j];
  };
  // Over a stretch that repeats with period K the rows of one period map
  // the costs to themselves plus K matches once they have settled (the
  // programme only adds and takes minima, which a constant added to every
  // cell leaves as they are): those periods are then counted, not run.
  const std::size_t n = text.size(), uk = K;
  for (std::size_t i = 0; i < n;) {
    std::size_t periodic = 0;  // bases from i on that repeat those K before
    while (i >= uk && i + periodic < n && text[i + periodic] == text[i + periodic - uk]) ++periodic;
    if (periodic < 3 * uk) {
      row(text[i++]);
      continue;
    }
    C before[K];
    for (int j = 0; j < K; ++j) before[j] = prev[j];
    for (std::size_t j = 0; j < uk; ++j) row(text[i + j]);
    const C period = cost_of<C>(0, K, 0);
    bool settled = true;
    for (int j = 0; j < K; ++j) {
      const C shifted = before[j] + period;
      settled = settled && !(shifted < prev[j]) && !(prev[j] < shifted);
    }
    i += uk;
    if (!settled) continue;
    const std::size_t periods = (periodic - uk) / uk;
    const C all = cost_of<C>(0, static_cast<long>(periods * uk), 0);
    for (int j = 0; j < K; ++j) prev[j] = prev[j] + all;
    i += periods * uk;
  }
  C best = prev[0];
  for (int j = 1; j < K; ++j)
    if (prev[j] < best) best = prev[j];
  return unpacked(best);
}

template <int K>
cost align_k(std::string_view text, const char* motif) {
  if (text.size() < (std::size_t{1} << 20)) return align_as<packed_cost, K>(text, motif);
  return align_as<cost, K>(text, motif);
}

}  // namespace

std::size_t extension_length(std::string_view text, const char* pattern, int k, int max_errors) {
  if (text.empty()) return 0;
  return extend_any(text.data(), 1, text.size(), pattern, k, max_errors);
}

alignment_counts align_to_repeat(std::string_view text, const char* motif, int k) {
  cost best;
  switch (k) {
    case 1: best = align_k<1>(text, motif); break;
    case 2: best = align_k<2>(text, motif); break;
    case 3: best = align_k<3>(text, motif); break;
    case 4: best = align_k<4>(text, motif); break;
    case 5: best = align_k<5>(text, motif); break;
    default: best = align_k<6>(text, motif);
  }
  alignment_counts a;
  a.matches = static_cast<std::size_t>(best.matches);
  a.substitutions = static_cast<std::size_t>(best.substitutions);
  a.insertions = text.size() - a.matches - a.substitutions;
  a.deletions = static_cast<std::size_t>(best.errors) - a.substitutions - a.insertions;
  return a;
}

namespace {

// Extends each seed as the scan hands it over, in row order.
class extender final : public row_writer {
 public:
  extender(const imperfect_settings& s, imperfect_writer& out) : s_(s), out_(out) {}
  void begin_record(const record& r) override { sq_ = r.bases; }
  void end_record() override {}
  void write(std::span<const repeat_row> rows) override {
    for (const repeat_row& seed : rows) extend(seed);
  }

 private:
  void extend(const repeat_row& seed) {
    const std::size_t k = static_cast<std::size_t>(seed.k);
    const std::size_t s = seed.start, e = seed.start + seed.copies * k;
    // Inside a range already written: not extended.
    if (covered_ && e <= covered_end_) return;
    // Right: the bases after the seed; left: those before it, read
    // backwards against the motif backwards.
    const std::size_t right_len =
        e < sq_.size() ? extend_any(sq_.data() + e, 1, std::min(s_.max_extend, sq_.size() - e), seed.motif, seed.k,
                                    s_.max_errors)
                       : 0;
    char back[longest_motif];
    for (std::size_t j = 0; j < k; ++j) back[j] = seed.motif[k - 1 - j];
    const std::size_t left_len =
        s > 0 ? extend_any(sq_.data() + s - 1, -1, std::min(s_.max_extend, s), back, seed.k, s_.max_errors) : 0;

    imperfect_row row;
    row.start = s - left_len;
    row.end = e + right_len;
    row.k = seed.k;
    std::memcpy(row.motif, seed.motif, k);
    // A seed that neither side extends aligns with no error.
    if (left_len == 0 && right_len == 0)
      row.counts = {row.end - row.start, 0, 0, 0};
    else
      row.counts = align_to_repeat(sq_.substr(row.start, row.end - row.start), seed.motif, seed.k);
    if (row.counts.matches * 100 < static_cast<std::size_t>(s_.min_identity) * row.counts.columns()) return;
    out_.write(row);
    covered_ = true;
    covered_end_ = std::max(covered_end_, row.end);
  }

  const imperfect_settings& s_;
  imperfect_writer& out_;
  std::string_view sq_;
  bool covered_ = false;
  std::size_t covered_end_ = 0;
};

void append_decimal(std::string& s, std::size_t numerator, std::size_t denominator, int places) {
  std::size_t scale = places == 1 ? 10 : 100;
  const std::size_t v = (2 * scale * numerator + denominator) / (2 * denominator);
  append_number(s, v / scale);
  s += '.';
  if (places == 2 && v % scale < 10) s += '0';
  append_number(s, v % scale);
}

class imperfect_lines final : public imperfect_writer {
 public:
  imperfect_lines(std::FILE* out, output_format format)
      : out_(out), format_(format), lines_(out, format == output_format::gff3) {}
  void begin_run() override {
    if (format_ == output_format::tsv)
      std::fputs("record\tstart\tend\tmotif\tlength\tmatches\tsubstitutions\tinsertions\tdeletions\tidentity\n", out_);
    if (format_ == output_format::gff3) std::fputs("##gff-version 3\n", out_);
  }
  void begin_record(const record& r) override { lines_.begin_record(r); }
  void end_record() override { lines_.end_record(); }
  void write(const imperfect_row& row) override {
    std::string& s = lines_.line();
    const std::string_view motif(row.motif, static_cast<std::size_t>(row.k));
    const std::size_t k = static_cast<std::size_t>(row.k), bases = row.end - row.start;
    s += '\t';
    if (format_ == output_format::tsv) {
      append_number(s, row.start + 1);
      s += '\t';
      append_number(s, row.end);
      s += '\t';
      s += motif;
      s += '\t';
      append_number(s, k);
      for (std::size_t n : {row.counts.matches, row.counts.substitutions, row.counts.insertions, row.counts.deletions}) {
        s += '\t';
        append_number(s, n);
      }
      s += '\t';
      append_decimal(s, row.counts.matches * 100, row.counts.columns(), 2);
    } else if (format_ == output_format::bed) {
      append_number(s, row.start);
      s += '\t';
      append_number(s, row.end);
      s += "\t(";
      s += motif;
      s += ")~";
      append_decimal(s, bases, k, 1);
    } else {
      s += "kalmot\tmicrosatellite\t";
      append_number(s, row.start + 1);
      s += '\t';
      append_number(s, row.end);
      s += "\t.\t.\t.\tID=str";
      append_number(s, ++features_);
      s += ";motif=";
      s += motif;
      s += ";copies=";
      append_decimal(s, bases, k, 1);
      s += ";imperfect=true;identity=";
      append_decimal(s, row.counts.matches * 100, row.counts.columns(), 2);
    }
    s += '\n';
    lines_.put_line();
  }

 private:
  std::FILE* out_;
  output_format format_;
  model_lines lines_;
  std::uint64_t features_ = 0;
};

}  // namespace

imperfect_settings imperfect_settings_of(const kalmot_options& o) {
  imperfect_settings s;
  s.seeds = scan_settings_of(o);
  s.seeds.loci = true;
  for (int k = 1; k <= longest_motif; ++k) {
    int& c = s.seeds.min_copies[k];
    if (c == 0) continue;
    c = static_cast<int>(std::max<long>({c, o.seed_min_copies, (o.seed_min_length + k - 1) / k}));
  }
  s.max_errors = o.max_consecutive_errors;
  s.min_identity = o.min_identity;
  s.max_extend = static_cast<std::size_t>(o.max_extend);
  return s;
}

void scan_imperfect(const record& r, const imperfect_settings& s, imperfect_writer& out, locus_tally* tally,
                    scan_workers* workers) {
  extender seeds(s, out);
  row_sink rows(seeds);
  seeds.begin_record(r);
  if (workers) workers->scan(r, s.seeds, rows, tally);
  else if (tally) scan_and_tally(r, s.seeds, rows, tally);
  else scan_record(r, s.seeds, rows);
}

std::unique_ptr<imperfect_writer> make_imperfect_writer(output_format format, std::FILE* out) {
  return std::make_unique<imperfect_lines>(out, format);
}
