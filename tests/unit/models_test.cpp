// Compound repeats against the literal transcription of their definition
// (tests/literal_compound.h) in every format; every imperfect repeat row
// re-checked by a plain alignment of its range, written here again without
// the program's wrap-around cycle: the repeat spelt out for each place of
// the motif, a full matrix, and the extension's stopping rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compound.h"
#include "imperfect.h"
#include "literal_compound.h"
#include "support/support.h"

namespace {

// Taking the array by reference keeps its size in the type, so a table too short for
// longest_locus_motif does not compile.
std::string compound_run(std::string_view sq, const int (&least)[longest_locus_motif + 1], int d,
                         output_format format) {
  compound_settings s;
  s.loci.loci = true;
  for (int k = 1; k <= longest_motif; ++k) s.loci.min_copies[k] = least[k];
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) s.loci.long_min_copies[k] = least[k];
  s.distance = d;
  return support::capture([&](std::FILE* out) {
    // The writer lives inside the lambda and is destroyed before capture gets control back, so
    // nothing it does at its end comes too late.
    const std::unique_ptr<group_writer> w = make_group_writer(format, out);
    const record r{"r", sq};
    w->begin_record(r);
    scan_compound(r, s, *w);
    w->end_record();
  });
}

std::string random_motif(std::mt19937_64& rng, int k) {
  std::string m;
  for (int i = 0; i < k; ++i) m += "acgt"[rng() % 4];
  return m;
}

// Repeats of short and long motifs with random gaps between them, some
// overlapping, some far apart.
std::string repeats_with_gaps(std::mt19937_64& rng, std::size_t length) {
  std::string s;
  while (s.size() < length) {
    // One motif in four has 7 to 16 letters, the others 1 to 6.
    const int k = rng() % 4 == 0 ? 7 + static_cast<int>(rng() % 10) : 1 + static_cast<int>(rng() % 6);
    const std::string m = random_motif(rng, k);
    for (std::uint64_t c = 2 + rng() % 6; c > 0; --c) s += m;
    // The loop's start value is drawn once: a third of the gaps have 0 to 29 letters, the rest 0
    // to 3. Distances of 0 to 39 in the random test therefore fall on both sides of the gaps.
    for (std::uint64_t g = rng() % 3 == 0 ? rng() % 30 : rng() % 4; g > 0; --g) s += "acgtn"[rng() % 5];
  }
  s.resize(length);
  return s;
}

TEST(Compound, AgreesWithTheDefinitionInEveryFormat) {
  std::mt19937_64 rng(2026122502);
  for (int round = 0; round < 120; ++round) {
    int least[longest_locus_motif + 1] = {};
    // Odd rounds ask only for motifs of up to 6 letters, even rounds for up to 20, and about a
    // third of the lengths are left off at 0.
    for (int k = 1; k <= (round % 2 ? 6 : 20); ++k)
      if (rng() % 3 != 0) least[k] = 2 + static_cast<int>(rng() % 4);
    const int d = round % 5 == 0 ? 0 : static_cast<int>(rng() % 40);
    const std::string sq = repeats_with_gaps(rng, 100 + rng() % 600);
    for (const char* f : {"tsv", "bed", "gff3"}) {
      const output_format format = f[0] == 't' ? output_format::tsv : f[0] == 'b' ? output_format::bed : output_format::gff3;
      ASSERT_EQ(compound_run(sq, least, d, format), literal::compound_text("r", sq, least, d, f))
          << f << " D " << d << " sequence " << sq;
    }
  }
}

TEST(Compound, AgreesWithTheDefinitionOnRealSequences) {
  const char* dir = std::getenv("KALMOT_DATA_DIR");
  if (!dir || support::real_bases("fasta/emboss_z83307.fa", 10).empty())
    GTEST_SKIP() << "no real sequence files in " << (dir ? dir : "(KALMOT_DATA_DIR unset)");
  for (const char* name : {"fasta/emboss_z83307.fa", "fasta/bioperl_dbfa_1.fa", "genbank/bioperl_NC_001284.gbk"}) {
    const std::string sq = support::real_bases(name, 8000);
    // Indexed by motif length: 10 copies of one letter, 6 of two and 5 of three to six. The slots
    // not listed are zero, so longer motifs are off.
    int misa[longest_locus_motif + 1] = {0, 10, 6, 5, 5, 5, 5};
    int low[longest_locus_motif + 1] = {};
    // Two copies are enough for every length up to 12, which gives many loci that overlap or lie
    // close together, the hard case for grouping.
    for (int k = 1; k <= 12; ++k) low[k] = 2;
    for (int d : {0, 10, 100}) {
      ASSERT_EQ(compound_run(sq, misa, d, output_format::gff3), literal::compound_text("r", sq, misa, d, "gff3")) << name;
      ASSERT_EQ(compound_run(sq, low, d, output_format::bed), literal::compound_text("r", sq, low, d, "bed")) << name;
    }
  }
}

TEST(Compound, TheStructureOfTwoLociThreeBasesApart) {
  int least[longest_locus_motif + 1] = {};
  least[2] = 5;
  const std::string sq = "acacacacacacggtagagagagag";
  // The distance is the start of the second locus less the end of the first, 15 - 12 = 3, and a
  // gap equal to D still joins them. The bases between are spelt out in the structure.
  EXPECT_EQ(compound_run(sq, least, 3, output_format::bed), "r\t0\t25\t(ac)6ggt(ag)5\n");
  // Three bases apart: one group with D = 3, two lone loci with D = 2.
  EXPECT_EQ(compound_run(sq, least, 2, output_format::bed), "r\t0\t12\t(ac)6\nr\t15\t25\t(ag)5\n");
}

// ---- imperfect repeats ----

struct plain_cost {
  long errors = 0, matches = 0, substitutions = 0;
  // Fewest errors win, then most matches, then most substitutions. The tests compare the counts
  // exactly, so alignments with equally many errors need a fixed choice among them.
  bool better_than(const plain_cost& o) const {
    if (errors != o.errors) return errors < o.errors;
    if (matches != o.matches) return matches > o.matches;
    return substitutions > o.substitutions;
  }
};

// The least-cost alignment of text to any stretch of the repeat of motif,
// with the repeat written out from each place of the motif and a full
// matrix over the text and that repeat.
alignment_counts plain_alignment(const std::string& text, const std::string& motif) {
  const std::size_t n = text.size(), k = motif.size();
  // Half of LONG_MAX lies above any real cost, so the first alignment looked at replaces it.
  plain_cost best{LONG_MAX / 2, 0, 0};
  for (std::size_t r = 0; r < k; ++r) {
    std::string repeat;
    // Starts the repeat at letter r of the motif: "acg" with r = 1 gives "cga".
    const std::string rotated = motif.substr(r).append(motif, 0, r);
    while (repeat.size() < 2 * n + k) repeat += rotated;
    // At least 2n letters are enough: using more would leave over n of them deleted, while
    // inserting the whole text costs just n.
    const std::size_t m = repeat.size();
    // The full matrix is built once for each place of the motif. A range of 300 bases with a motif
    // of 6 letters takes 301 * 607 cells six times, about 1.1 million.
    std::vector<std::vector<plain_cost>> d(n + 1, std::vector<plain_cost>(m + 1));
    // Skipping letters at the start of the repeat is charged here; a free choice of the start
    // comes from the loop over r instead.
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = {static_cast<long>(j), 0, 0};
    for (std::size_t i = 1; i <= n; ++i) {
      d[i][0] = {static_cast<long>(i), 0, 0};
      for (std::size_t j = 1; j <= m; ++j) {
        const plain_cost& diag = d[i - 1][j - 1];
        plain_cost c = text[i - 1] == repeat[j - 1] ? plain_cost{diag.errors, diag.matches + 1, diag.substitutions}
                                                    : plain_cost{diag.errors + 1, diag.matches, diag.substitutions + 1};
        const plain_cost up{d[i - 1][j].errors + 1, d[i - 1][j].matches, d[i - 1][j].substitutions};
        const plain_cost left{d[i][j - 1].errors + 1, d[i][j - 1].matches, d[i][j - 1].substitutions};
        // better_than looks at all three fields, so a tie means equal counts and the order of
        // these two tests does not matter.
        if (up.better_than(c)) c = up;
        if (left.better_than(c)) c = left;
        d[i][j] = c;
      }
    }
    // The whole text must be used, but the repeat may stop at any letter, so the best cell of the
    // last row counts.
    for (std::size_t j = 0; j <= m; ++j)
      if (d[n][j].better_than(best)) best = d[n][j];
  }
  alignment_counts a;
  a.matches = static_cast<std::size_t>(best.matches);
  a.substitutions = static_cast<std::size_t>(best.substitutions);
  // Each letter of the text is a match, a substitution or an insertion, and the errors left over
  // are deletions. For 19 letters with 19 matches and one error, that gives 0 insertions and 1
  // deletion.
  a.insertions = n - a.matches - a.substitutions;
  a.deletions = static_cast<std::size_t>(best.errors) - a.substitutions - a.insertions;
  return a;
}

// The least edit distance of text[0, i) to a start of the repeat of
// pattern, for every i, from a full matrix; then the extension's rule: the
// first i of the best i - 3 * cost before more than max_errors rows in a
// row each raise the least cost.
std::size_t plain_extension(const std::string& text, const std::string& pattern, int max_errors) {
  const std::size_t n = text.size();
  std::string repeat;
  while (repeat.size() < 2 * n + pattern.size()) repeat += pattern;
  const std::size_t m = repeat.size();
  // Two rows suffice here, as only the cost is wanted and each row reads just the one before it.
  std::vector<long> prev(m + 1), cur(m + 1);
  for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<long>(j);
  long least_before = 0, best_score = 0;
  int raising = 0;
  std::size_t best = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<long>(i);
    for (std::size_t j = 1; j <= m; ++j)
      cur[j] = std::min({prev[j - 1] + (text[i - 1] == repeat[j - 1] ? 0 : 1), prev[j] + 1, cur[j - 1] + 1});
    // The minimum over all columns lets the start of the repeat have any length. Each path to this
    // row crosses the row before, so the minimum never falls from row to row.
    const long least = *std::min_element(cur.begin(), cur.end());
    // Counts rows in succession that raise the minimum; one row that does not sets it back to 0.
    // With max_errors 0 the first raise ends the extension.
    raising = least > least_before ? raising + 1 : 0;
    if (raising > max_errors) break;
    least_before = least;
    // An error costs three places, so it must be earned back: a substitution and two matches score
    // 3 - 3 = 0 and are left out, a third match gives 4 - 3 = 1 and takes them in. The strict
    // comparison keeps the shortest of equal extensions.
    if (static_cast<long>(i) - 3 * least > best_score) {
      best_score = static_cast<long>(i) - 3 * least;
      best = i;
    }
    std::swap(prev, cur);
  }
  return best;
}

// Holds the rows of one scan; the tests make a new one for each call of scan_imperfect, so the
// record calls have nothing to do.
struct collected final : imperfect_writer {
  std::vector<imperfect_row> rows;
  void begin_record(const record&) override {}
  void write(const imperfect_row& row) override { rows.push_back(row); }
  void end_record() override {}
};

// Perfect repeats with substitutions, insertions and deletions put in,
// between random bases.
std::string imperfect_repeats(std::mt19937_64& rng, std::size_t length) {
  std::string s;
  while (s.size() < length) {
    const std::string m = random_motif(rng, 1 + static_cast<int>(rng() % 6));
    std::string r;
    for (std::uint64_t c = 3 + rng() % 10; c > 0; --c) r += m;
    // At most three edits on a run of at least three letters: even if all of them erase, r is not
    // empty when the next place is drawn, so the remainder by r.size() is defined. More edits
    // would need longer runs.
    for (std::uint64_t e = rng() % 4; e > 0; --e) {
      const std::size_t at = rng() % r.size();
      switch (rng() % 3) {
        // The letter drawn may be the one already there, so a round of this loop can leave the run
        // unchanged.
        case 0: r[at] = "acgt"[rng() % 4]; break;
        case 1: r.insert(at, 1, "acgt"[rng() % 4]); break;
        default: r.erase(at, 1);
      }
    }
    s += r;
    for (std::uint64_t g = rng() % 20; g > 0; --g) s += "acgtacgtacgtn"[rng() % 13];
  }
  s.resize(length);
  return s;
}

TEST(Imperfect, EveryRowAgreesWithAPlainAlignmentOfItsRange) {
  std::mt19937_64 rng(2026122503);
  std::size_t rows = 0;
  for (int round = 0; round < 60; ++round) {
    imperfect_settings s;
    s.seeds.loci = true;
    for (int k = 1; k <= longest_motif; ++k) s.seeds.min_copies[k] = 3;
    require_min_length(s.seeds, 10);
    s.max_errors = static_cast<int>(rng() % 4);
    s.min_identity = round % 3 == 0 ? 0 : 70;
    // Every fourth round stops the extension after 5 bases, so the bound itself decides where some
    // rows end.
    s.max_extend = round % 4 == 0 ? 5 : 2000;
    const std::string sq = imperfect_repeats(rng, 200 + rng() % 800);
    collected out;
    scan_imperfect(record{"r", sq}, s, out);
    std::size_t covered_end = 0;
    for (const imperfect_row& row : out.rows) {
      ++rows;
      const std::string motif(row.motif, static_cast<std::size_t>(row.k));
      const std::string range = sq.substr(row.start, row.end - row.start);
      // The counts and identity of a least-cost alignment.
      const alignment_counts plain = plain_alignment(range, motif);
      ASSERT_EQ(row.counts, plain) << "range " << range << " motif " << motif;
      ASSERT_EQ(plain.matches + plain.substitutions + plain.insertions, range.size());
      // Compared as whole numbers, so nothing is rounded: at 70 percent, 7 matches in 10 columns
      // give 700 against 700 and pass.
      ASSERT_GE(plain.matches * 100, static_cast<std::size_t>(s.min_identity) * plain.columns());
      // The seed: a perfect run of the motif inside the range, in frame,
      // of at least 3 copies and 10 bases, from which both extensions
      // reach as far as the rule lets them.
      bool seed_found = false;
      for (std::size_t at = row.start; at + motif.size() <= row.end && !seed_found; ++at) {
        std::size_t e = at;
        while (e + motif.size() <= row.end && sq.compare(e, motif.size(), motif) == 0) e += motif.size();
        const std::size_t copies = (e - at) / motif.size();
        // Both limits must hold: three copies of "ac" are only 6 bases, so a motif of two letters
        // needs five.
        if (copies < 3 || e - at < 10) continue;
        // A copy just before this place means the run began earlier, so this is not its first
        // copy. The look back goes into the whole sequence, not just the row's range.
        if (at > 0 && at >= motif.size() && sq.compare(at - motif.size(), motif.size(), motif) == 0) continue;
        // Right of the seed: the bases up to the bound, against the motif.
        std::size_t right = 0;
        while (right < s.max_extend && e + right < sq.size() && sq[e + right] != 'n') ++right;
        // The same walk to the left; testing left < at first keeps the unsigned index at - 1 -
        // left from wrapping below 0.
        std::size_t left = 0;
        while (left < s.max_extend && left < at && sq[at - 1 - left] != 'n') ++left;
        // The left side is the same problem read backwards: with the bases and the motif both
        // reversed ("acg" becomes "gca"), plain_extension walks away from the seed here too.
        std::string back(sq.substr(at - left, left)), back_motif(motif);
        std::reverse(back.begin(), back.end());
        std::reverse(back_motif.begin(), back_motif.end());
        // One seed has to explain both ends of the row. If only one side fits, the search goes on
        // with the next place.
        if (e + plain_extension(sq.substr(e, right), motif, s.max_errors) == row.end &&
            at - plain_extension(back, back_motif, s.max_errors) == row.start)
          seed_found = true;
      }
      ASSERT_TRUE(seed_found) << "range " << range << " motif " << motif << " at " << row.start;
      // Each end a matching base of the motif's letters.
      ASSERT_NE(motif.find(sq[row.start]), std::string::npos);
      ASSERT_NE(motif.find(sq[row.end - 1]), std::string::npos);
      ASSERT_LE(row.start + 0, row.end);
      covered_end = std::max(covered_end, row.end);
    }
  }
  // Without enough rows the loop above would pass while checking little.
  EXPECT_GT(rows, 300u);
}

TEST(Imperfect, EveryRowOnRealSequencesAgreesWithAPlainAlignment) {
  const char* dir = std::getenv("KALMOT_DATA_DIR");
  if (!dir || support::real_bases("fasta/emboss_z83307.fa", 10).empty())
    GTEST_SKIP() << "no real sequence files in " << (dir ? dir : "(KALMOT_DATA_DIR unset)");
  std::size_t rows = 0;
  for (const char* name : {"fasta/emboss_z83307.fa", "fasta/bioperl_dbfa_1.fa", "genbank/bioperl_NC_001284.gbk"}) {
    const std::string sq = support::real_bases(name, 400000);
    // The error limit, identity and extension keep their starting values here, so the 70 percent
    // checked below is that of the defaults.
    imperfect_settings s;
    s.seeds.loci = true;
    for (int k = 1; k <= longest_motif; ++k) s.seeds.min_copies[k] = 3;
    require_min_length(s.seeds, 10);
    collected out;
    scan_imperfect(record{"r", sq}, s, out);
    for (const imperfect_row& row : out.rows) {
      if (row.end - row.start > 300) continue;  // the plain matrix grows with the square
      ++rows;
      const std::string motif(row.motif, static_cast<std::size_t>(row.k));
      const std::string range = sq.substr(row.start, row.end - row.start);
      ASSERT_EQ(row.counts, plain_alignment(range, motif)) << name << " range " << range << " motif " << motif;
      ASSERT_GE(row.counts.matches * 100, 70 * row.counts.columns());
    }
  }
  EXPECT_GT(rows, 50u);
}

TEST(Imperfect, APerfectLocusWithNoErrorsStaysAsItIs) {
  imperfect_settings s;
  s.seeds.loci = true;
  s.seeds.min_copies[2] = 3;
  // Switches these lengths off explicitly, so that they give no seeds beside those of two letters.
  s.seeds.min_copies[3] = s.seeds.min_copies[4] = 0;
  require_min_length(s.seeds, 10);
  collected out;
  const std::string sq = "ggggacacacacacacgggg";
  scan_imperfect(record{"r", sq}, s, out);
  ASSERT_EQ(out.rows.size(), 1u);
  // The run of "ac" covers 4 to 16. Each g beyond it would add one place and one error, scoring 1
  // - 3 = -2, so neither side grows.
  EXPECT_EQ(out.rows[0].start, 4u);
  EXPECT_EQ(out.rows[0].end, 16u);
  EXPECT_EQ(out.rows[0].counts, (alignment_counts{12, 0, 0, 0}));
}

TEST(Imperfect, OneErrorOfEachKindIsAlignedOver) {
  struct row_case {
    const char* sq;
    std::size_t start, end;
    // In the order matches, substitutions, insertions, deletions. The first three add up to end -
    // start: 19 + 1 = 20 for the substitution, 20 + 1 = 21 for the insertion, but 19 for the
    // deletion, as a missing letter takes no place in the sequence.
    alignment_counts counts;
  } cases[] = {
      {"ggggacacacacacgcacacacacgggg", 4, 24, {19, 1, 0, 0}},   // a substitution
      {"ggggacacacacactacacacacacgggg", 4, 25, {20, 0, 1, 0}},  // an insertion
      {"ggggacacacacaccacacacacgggg", 4, 23, {19, 0, 0, 1}},    // a deletion
  };
  for (const row_case& c : cases) {
    imperfect_settings s;
    s.seeds.loci = true;
    s.seeds.min_copies[2] = 3;
    s.seeds.min_copies[3] = s.seeds.min_copies[4] = 0;
    require_min_length(s.seeds, 10);
    collected out;
    scan_imperfect(record{"r", c.sq}, s, out);
    // A single row shows that the error was bridged; stopping at it would leave a shorter range.
    ASSERT_EQ(out.rows.size(), 1u) << c.sq;
    EXPECT_EQ(out.rows[0].start, c.start) << c.sq;
    EXPECT_EQ(out.rows[0].end, c.end) << c.sq;
    EXPECT_EQ(out.rows[0].counts, c.counts) << c.sq;
  }
}

}  // namespace
