// The choices behind the warnings and hints: which option reads a refused
// byte, which format a first line opens, and when a run's records count as
// uppercase alone.
#include <gtest/gtest.h>

#include <string>

#include "run_notes.h"
#include "scan_workers.h"

TEST(Notes, OptionForEachByte) {
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    const std::string_view want = std::string_view("ACGT").find(static_cast<char>(c)) != std::string_view::npos && c
                                      ? "--ignore-case"
                                  : std::string_view("BHUWYbhuwy").find(static_cast<char>(c)) != std::string_view::npos && c
                                      ? "--iupac"
                                      : "";
    EXPECT_EQ(option_for_byte(c), want) << "byte " << b;
  }
}

TEST(Notes, FormatOfFirstLine) {
  const struct {
    std::string_view head;
    std::optional<input_format> format;
  } cases[] = {
      {">chr1 x", input_format::fasta},  {"@read1", input_format::fastq},       {"LOCUS       AB1", input_format::genbank},
      {"SEQUENCE: s1", input_format::normal}, {"SEQUENCE s1", std::nullopt}, {" >chr1", std::nullopt},
      {"LOCU", std::nullopt},               {"", std::nullopt},                 {"acgt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_of_first_line(c.head), c.format) << c.head;
}

TEST(Notes, CensusSeesLowercaseAnywhere) {
  base_census none;
  EXPECT_FALSE(none.only_uppercase()) << "no record read";
  base_census upper;
  upper.add(std::string(10000, 'A') + "NNNN", false);
  upper.add("", false);
  EXPECT_TRUE(upper.only_uppercase());
  EXPECT_EQ(upper.records(), 2);
  // A lowercase base far into a later record, past a block border, ends it.
  upper.add(std::string(9000, 'C') + "g", false);
  EXPECT_FALSE(upper.only_uppercase());
  base_census n_only;
  n_only.add("NNNNnnnnRYKM", false);
  EXPECT_FALSE(n_only.only_uppercase()) << "no A, C, G or T at all";
  // A record with rows holds lowercase bases, whatever else it holds.
  base_census with_rows;
  with_rows.add("ACGT", false);
  with_rows.add("ACGT", true);
  EXPECT_FALSE(with_rows.only_uppercase());
}

TEST(Notes, CensusTellsEveryByteApart) {
  // Each byte in the 32-byte steps and in the tail after them.
  for (std::size_t at : {std::size_t{37}, std::size_t{66}}) {
    for (int b = 0; b < 256; ++b) {
      std::string record(70, 'N');
      record[at] = static_cast<char>(b);
      const bool upper = b == 'A' || b == 'C' || b == 'G' || b == 'T';
      const bool lower = b == 'a' || b == 'c' || b == 'g' || b == 't';
      base_census alone;
      alone.add(record, false);
      EXPECT_EQ(alone.only_uppercase(), upper) << "byte " << b << " at " << at;
      base_census beside_uppercase;
      beside_uppercase.add(record, false);
      beside_uppercase.add("A", false);
      EXPECT_EQ(beside_uppercase.only_uppercase(), !lower) << "byte " << b << " at " << at;
    }
  }
}

TEST(Notes, CensusOnThreadsSeesWhatOneThreadSees) {
  // A record large enough to be looked through in parts: the one base
  // that decides lies at either end, within, or nowhere.
  scan_workers crew({4, {}});
  const std::size_t n = std::size_t{9} << 20;
  for (const char decider : {'a', 'T', 'N'})
    for (const std::size_t at : {std::size_t{0}, n / 3, n / 2 + 7, n - 1}) {
      for (const char rest : {'N', 'C'}) {
        std::string record(n, rest);
        record[at] = decider;
        base_census alone, shared;
        alone.add(record, false);
        shared.add(record, false, &crew);
        EXPECT_EQ(shared.only_uppercase(), alone.only_uppercase())
            << decider << " at " << at << " among " << rest;
        EXPECT_EQ(shared.only_uppercase(), decider != 'a' && (decider == 'T' || rest == 'C'));
        // Before a scan, record by record: a lowercase base in an earlier
        // record says nothing of this one, and a small record is scanned
        // unlooked. The census after it is that of add alone.
        base_census before;
        EXPECT_TRUE(before.may_hold_rows("ACGT", &crew));
        before.add("ACGT", false, &crew);
        EXPECT_TRUE(before.may_hold_rows("acgt", &crew));
        before.add("acgt", false, &crew);
        for (side_jobs* threads : {static_cast<side_jobs*>(&crew), static_cast<side_jobs*>(nullptr)}) {
          base_census looked;
          EXPECT_EQ(looked.may_hold_rows(record, threads), decider == 'a') << decider << " at " << at;
          looked.add(record, false, threads);
          EXPECT_EQ(looked.only_uppercase(), alone.only_uppercase()) << decider << " at " << at;
          // The next record, not looked at before its scan, is after it.
          looked.add("ACGT", false, threads);
          EXPECT_EQ(looked.only_uppercase(), decider != 'a') << decider << " at " << at;
        }
      }
    }
}
