// The loci of motifs longer than 6 letters, mixed with the short ones, and
// --min-length, against the literal transcription of the locus definition
// (tests/literal_loci.h); the bound on the loci waiting for a longer one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>
#include <string>

#include "literal_loci.h"
#include "repeat_scan.h"
#include "row_writers.h"
#include "support/scan_text.h"
#include "support/support.h"
#include "test_hooks.h"

namespace {

using support::scan_text;

// One choice of what to look for. The index is the motif length, so slot 0 stays unused, and a
// length whose least is 0 is not looked for.
struct lengths {
  int least[longest_locus_motif + 1] = {};
  long min_length = 0;
  std::size_t most_waiting = std::size_t{1} << 20;

  scan_settings settings() const {
    scan_settings s;
    s.loci = true;
    // Motif lengths are split over two tables, and both are indexed by the length itself:
    // long_min_copies[longest_motif + 1] is its first slot in use, not slot 0.
    for (int k = 1; k <= longest_motif; ++k) s.min_copies[k] = least[k];
    for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) s.long_min_copies[k] = least[k];
    require_min_length(s, min_length);
    s.loci_waiting_most = most_waiting;
    return s;
  }
  std::string text() const {
    std::string t;
    for (int k = 1; k <= longest_locus_motif; ++k)
      if (least[k] > 0) t += std::to_string(k) + "=" + std::to_string(least[k]) + ",";
    return t + " min length " + std::to_string(min_length) + " most waiting " + std::to_string(most_waiting);
  }
};

void expect_as_defined(std::string_view sq, const lengths& l) {
  // most_waiting is not passed to the definition: it may change how the scan works, but never
  // which rows come out. Both scan_record and scan_record_portable have to give this same text.
  const std::string expected = literal::loci_text("r", sq, l.least, l.min_length);
  // A failed ASSERT leaves only this helper, so a caller's loop runs on and may report further
  // cases.
  ASSERT_EQ(scan_text(scan_record, "r", sq, l.settings()), expected) << l.text() << "\nsequence " << sq;
  ASSERT_EQ(scan_text(scan_record_portable, "r", sq, l.settings()), expected) << l.text() << "\nsequence " << sq;
}

std::string random_motif(std::mt19937_64& rng, int k) {
  std::string m;
  for (int i = 0; i < k; ++i) m += "acgt"[rng() % 4];
  return m;
}

// Runs of motifs of 1 to 100 letters (some of them repeats of shorter
// ones), with broken copies and bytes that are no bases.
std::string long_run_sequence(std::mt19937_64& rng, std::size_t length) {
  std::string s;
  while (s.size() < length) {
    // One draw decides everything about a piece but the motif's letters: remainders pick the
    // branches, shifted bits the sizes.
    const std::uint64_t r = rng();
    if (r % 3 == 0) {
      int k = 1 + static_cast<int>((r >> 8) % 100);
      if (r % 5 == 0) k = 7 + static_cast<int>((r >> 8) % 20);
      std::string m = random_motif(rng, k);
      // Doubles a start of the motif, so that the true repeat unit is shorter than the copied
      // piece: for k = 10 the first 6 letters are written twice, and copies of those 12 letters
      // are really a repeat of 6 or fewer.
      if (r % 7 == 0) m = m.substr(0, static_cast<std::size_t>(k / 2 + 1)) + m.substr(0, static_cast<std::size_t>(k / 2 + 1));
      for (std::uint64_t c = 1 + (r >> 20) % 6; c > 0; --c) s += m;
      // Adds a broken last copy, from no letters up to all but one.
      if (r % 2 == 0) s += m.substr(0, (r >> 30) % m.size());
    } else {
      s += "acgtacgtnNAr"[(r >> 8) % 12];
    }
  }
  // The cut may fall inside a run, so sequences also end in the middle of a copy.
  s.resize(length);
  return s;
}

TEST(LongLoci, AgreeWithTheDefinitionForRandomChoicesOfLengths) {
  std::mt19937_64 rng(2026122501);
  for (int round = 0; round < 150; ++round) {
    lengths l;
    // Kind 0 turns every length on, kind 1 only those above 6, and kinds 2 and 3 each length with
    // a chance of one in three.
    const int kinds = static_cast<int>(rng() % 4);
    for (int k = 1; k <= longest_locus_motif; ++k) {
      const bool on = kinds == 0 ? true : kinds == 1 ? k > 6 : rng() % 3 == 0;
      if (on) l.least[k] = 2 + static_cast<int>(rng() % 3);
    }
    if (rng() % 2 == 0) l.min_length = static_cast<long>(rng() % 40);
    // In a quarter of the rounds only 1 to 8 loci may wait; the others keep the wide default.
    if (rng() % 4 == 0) l.most_waiting = 1 + rng() % 8;
    expect_as_defined(long_run_sequence(rng, 50 + rng() % 700), l);
  }
}

TEST(LongLoci, TheGenericTandemRepeatSettingsAcrossBlockBoundaries) {
  // 1-100=3 with at least 10 bases, stretches of many lengths ending at
  // every place around the 64-position blocks and the sequence's end.
  lengths l;
  for (int k = 1; k <= longest_locus_motif; ++k) l.least[k] = 3;
  // With three copies asked for, this bound matters only to motifs of 1 to 3 letters: three copies
  // of 3 letters are 9 bases, of 4 letters already 12.
  l.min_length = 10;
  std::mt19937_64 rng(7);
  for (int k : {7, 8, 13, 31, 32, 33, 63, 64, 65, 99, 100})
    for (std::size_t before = 0; before < 140; before += 23) {
      const std::string m = random_motif(rng, k);
      std::string sq(before, 'n');
      for (int c = 0; c < 3; ++c) sq += m;
      // Tries three full copies with 0, 1 and 2 letters of a fourth, each ending once at the
      // sequence's end and once before an n. With 46 bytes before and k = 7, the stretch ends at
      // 67, 68 and 69.
      for (std::size_t extra = 0; extra < 3; ++extra) {
        expect_as_defined(sq, l);
        expect_as_defined(sq + "n", l);
        sq += m[extra];
      }
    }
}

TEST(LongLoci, LociWaitingInsideALongLocusStayWithinTheBound) {
  // Every "aa" lies inside one stretch of "aacgtc"; with room for only a
  // few waiting loci the scan takes the rest of the record again, and the
  // rows are still those of the definition, in order.
  std::string sq;
  for (int i = 0; i < 700; ++i) sq += "aacgtc";
  // This piece breaks the period of 6, so a second stretch, of 300 bases, begins afresh after the
  // long one of 4200.
  sq += "ttgacgatcgatcgatcgatcgatcgatcgatcgg";
  for (int i = 0; i < 50; ++i) sq += "aacgtc";
  for (std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}, std::size_t{1} << 20}) {
    lengths l;
    l.least[1] = 2;
    l.least[6] = 2;
    l.least[8] = 2;
    l.least[12] = 2;
    l.most_waiting = most;
    expect_as_defined(sq, l);
    // The same sequence again with no motif longer than 6 letters asked for.
    l.least[8] = l.least[12] = 0;
    expect_as_defined(sq, l);
  }
}

TEST(LongLoci, AgreeWithTheDefinitionOnRealSequences) {
  const char* dir = std::getenv("KALMOT_DATA_DIR");
  if (!dir || support::real_bases("fasta/emboss_z83307.fa", 10).empty())
    GTEST_SKIP() << "no real sequence files in " << (dir ? dir : "(KALMOT_DATA_DIR unset)");
  for (const char* name : {"fasta/emboss_z83307.fa", "fasta/bioperl_dbfa_1.fa", "genbank/biopython_NC_005816.gb",
                           "genbank/bioperl_NC_001284.gbk"}) {
    const std::string sq = support::real_bases(name, 6000);
    // Keeps a missing or nearly empty file from passing as an agreement over nothing.
    ASSERT_GT(sq.size(), 1000u) << name;
    lengths generic, two, mixed;
    for (int k = 1; k <= longest_locus_motif; ++k) generic.least[k] = 3;
    generic.min_length = 10;
    for (int k = 7; k <= longest_locus_motif; ++k) two.least[k] = 2;
    // Lengths 1, 4, 7 and so on up to 40, so short and long motifs are mixed while only three loci
    // may wait.
    for (int k = 1; k <= 40; k += 3) mixed.least[k] = 2;
    mixed.most_waiting = 3;
    for (const lengths& l : {generic, two, mixed}) expect_as_defined(sq, l);
  }
}

// Every locus handed to the statistics, as (k, motif, copies), sorted.
struct counted_loci final : locus_tally {
  std::vector<std::string> seen;
  void locus(int k, const char* motif, std::size_t copies) override {
    // The motif is read by its length k, without relying on a terminating zero.
    seen.push_back(std::to_string(k) + " " + std::string(motif, static_cast<std::size_t>(k)) + " " +
                   std::to_string(copies));
  }
};

TEST(LongLoci, TheStatisticsCountEachLocusOnceAlsoWhenPassesResume) {
  std::string sq;
  for (int i = 0; i < 400; ++i) sq += "aacgtc";
  sq += "ttgacgatcgatcgatcgatcgg";
  for (int i = 0; i < 40; ++i) sq += "aacgtc";
  auto tallied = [&](std::size_t most) {
    lengths l;
    l.least[1] = 2;
    l.least[6] = 2;
    l.least[9] = 2;
    l.most_waiting = most;
    counted_loci c;
    const std::string rows = support::capture([&](std::FILE* out) {
      const std::unique_ptr<row_writer> w = make_row_writer(output_format::tsv, out);
      row_sink sink(*w);
      const record r{"r", sq};
      w->begin_record(r);
      scan_and_tally(r, l.settings(), sink, &c);
      w->end_record();
    });
    // Sorting drops the order of the calls but keeps duplicates, so a locus tallied twice by a
    // resumed pass still makes the lists differ.
    std::sort(c.seen.begin(), c.seen.end());
    return std::pair{rows, c.seen};
  };
  const auto whole = tallied(std::size_t{1} << 20);
  // The first stretch alone holds 400 loci of "aa", far more than the small bounds below, so those
  // scans are put under real pressure.
  ASSERT_GT(whole.second.size(), 400u);
  for (std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{50}}) EXPECT_EQ(tallied(most), whole) << most;
}

TEST(LongLoci, TextRowsKeepAsManyBracketsAsLetters) {
  lengths l;
  l.least[7] = 2;
  // The two copies take places 2 to 15 counted from 1, which is 14 letters, and the 7-letter motif
  // gets 7 brackets on each side.
  EXPECT_EQ(scan_text(scan_record, "X", "ngattacagattacan", l.settings()),
            "Accession: X Start:       2 End:      15 <<<<<<<gattaca>>>>>>> repeated   2 times.\n");
}

}  // namespace
