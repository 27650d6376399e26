#include "imperfect.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "model_text.h"
#include "period_runs.h"
#include "row_sink.h"

namespace {

// Deletions go round the cycle of phases: twice round settles them, as a
// run of k deletions comes back to the phase it left at a cost.
template <class Cost>
void relax_deletions(Cost* row, int k, Cost step) {
  for (int round = 0; round < 2; ++round)
    for (int j = 0; j < k; ++j) {
      const int next = j + 1 == k ? 0 : j + 1;
      const Cost through = row[j] + step;
      if (through < row[next]) row[next] = through;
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

std::size_t extension_length(std::string_view text, const char* pattern, int k, int max_errors) {
  constexpr int far = INT_MAX / 4;
  int prev[longest_motif], cur[longest_motif];
  // No base taken yet: the pattern's first j letters left out.
  for (int j = 0; j < k; ++j) prev[j] = j;
  int least_before = 0, error_rows = 0;
  long best_score = 0;
  std::size_t best = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    for (int j = 0; j < k; ++j) cur[j] = prev[j] + 1;  // the base inserted
    for (int j = 0; j < k; ++j) {
      const int next = j + 1 == k ? 0 : j + 1;
      const int diagonal = prev[j] + (c == pattern[j] ? 0 : 1);
      if (diagonal < cur[next]) cur[next] = diagonal;
    }
    relax_deletions(cur, k, 1);
    int least = far;
    for (int j = 0; j < k; ++j) least = std::min(least, cur[j]);
    error_rows = least > least_before ? error_rows + 1 : 0;
    if (error_rows > max_errors) break;
    least_before = least;
    const long score = static_cast<long>(i + 1) - extension_error_weight * least;
    if (score > best_score) {
      best_score = score;
      best = i + 1;
    }
    std::memcpy(prev, cur, sizeof(int) * static_cast<std::size_t>(k));
  }
  return best;
}

alignment_counts align_to_repeat(std::string_view text, const char* motif, int k) {
  cost prev[longest_motif], cur[longest_motif];
  const cost match{0, 1, 0}, substitution{1, 0, 1}, gap{1, 0, 0};
  for (int j = 0; j < k; ++j) prev[j] = cost{};  // any place of the motif first
  for (const char c : text) {
    for (int j = 0; j < k; ++j) cur[j] = prev[j] + gap;
    for (int j = 0; j < k; ++j) {
      const int next = j + 1 == k ? 0 : j + 1;
      const cost diagonal = prev[j] + (c == motif[j] ? match : substitution);
      if (diagonal < cur[next]) cur[next] = diagonal;
    }
    relax_deletions(cur, k, gap);
    std::copy(cur, cur + k, prev);
  }
  cost best = prev[0];
  for (int j = 1; j < k; ++j)
    if (prev[j] < best) best = prev[j];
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
    // Right: the bases after the seed, up to the first that is none.
    std::size_t right = 0;
    while (right < s_.max_extend && e + right < sq_.size() && is_acgt(static_cast<unsigned char>(sq_[e + right])))
      ++right;
    const std::size_t right_len = extension_length(sq_.substr(e, right), seed.motif, seed.k, s_.max_errors);
    // Left: the bases before it, read backwards, against the motif backwards.
    std::size_t left = 0;
    while (left < s_.max_extend && left < s && is_acgt(static_cast<unsigned char>(sq_[s - 1 - left]))) ++left;
    char back[longest_motif];
    for (std::size_t j = 0; j < k; ++j) back[j] = seed.motif[k - 1 - j];
    std::string reversed(sq_.substr(s - left, left));
    std::reverse(reversed.begin(), reversed.end());
    const std::size_t left_len = extension_length(reversed, back, seed.k, s_.max_errors);

    imperfect_row row;
    row.start = s - left_len;
    row.end = e + right_len;
    row.k = seed.k;
    std::memcpy(row.motif, seed.motif, k);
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

void scan_imperfect(const record& r, const imperfect_settings& s, imperfect_writer& out) {
  extender seeds(s, out);
  row_sink rows(seeds);
  seeds.begin_record(r);
  scan_record(r, s.seeds, rows);
}

std::unique_ptr<imperfect_writer> make_imperfect_writer(output_format format, std::FILE* out) {
  return std::make_unique<imperfect_lines>(out, format);
}
