// The repeat scans: the worked examples, edge cases, and agreement of the
// fast and portable scans with the literal table-walking scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "literal_scan.h"
#include "repeat_scan.h"
#include "support/scan_text.h"
#include "support/support.h"
#include "test_hooks.h"

namespace {

using support::scan_all_text;
using support::scan_fn;
using support::scan_text;

std::string all_lengths(scan_fn scan, std::string_view acc, std::string_view sq) {
  return scan_text(scan, acc, sq, 2) + scan_text(scan, acc, sq, 3) + scan_text(scan, acc, sq, 4);
}

std::string line(const char* motif, int copies, int start, int end) {
  return support::format_report_line({"X", start, end, motif, copies}) + "\n";
}

struct worked_example {
  const char* sequence;
  std::string expected;
};

// Printed by its sequence, not its bytes (which hold a pointer), so that
// the test names and the messages are the same from run to run.
void PrintTo(const worked_example& ex, std::ostream* os) { *os << '"' << ex.sequence << '"'; }

// Each case is named after its sequence, which is letters only.
std::string worked_example_name(const testing::TestParamInfo<worked_example>& info) {
  return *info.param.sequence ? info.param.sequence : "empty";
}

class WorkedExamples : public testing::TestWithParam<worked_example> {};

TEST_P(WorkedExamples, GiveTheirLinesInOrder) {
  const worked_example& ex = GetParam();
  EXPECT_EQ(all_lengths(scan_record, "X", ex.sequence), ex.expected);
  EXPECT_EQ(all_lengths(scan_record_portable, "X", ex.sequence), ex.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, WorkedExamples,
    testing::Values(worked_example{"acacacgt", ""}, worked_example{"aaaaaaaa", line("aa", 4, 1, 8)},
                    worked_example{"ttgatagatagatagatacc", line("gata", 4, 3, 18)},
                    worked_example{"catcatcatcatcatg",
                                   line("cat", 5, 1, 15) + line("atc", 4, 2, 13) + line("tca", 4, 3, 14)},
                    worked_example{"acacacacacacacac",
                                   line("ac", 8, 1, 16) + line("ca", 7, 2, 15) + line("acac", 4, 1, 16)},
                    worked_example{"agagagagtctctctc", line("ag", 4, 1, 8) + line("tc", 4, 9, 16)},
                    worked_example{"acacacacn", line("ac", 4, 1, 8)}, worked_example{"ACACACACGT", ""},
                    worked_example{"", ""}, worked_example{"a", ""}, worked_example{"acg", ""},
                    // twelve t's: two-letter lines only, in both frames
                    worked_example{"tttttttttttt", line("tt", 6, 1, 12) + line("tt", 5, 2, 11)},
                    // a run ending at the last base, and a run broken by an ambiguity letter
                    worked_example{"gtgtgtgtgt", line("gt", 5, 1, 10) + line("tg", 4, 2, 9)},
                    worked_example{"acgacgacgrcgacgacgacg", ""},
                    worked_example{"acgacgacgacgrcgacgacgacgacg",
                                   line("acg", 4, 1, 12) + line("acg", 4, 16, 27) + line("cga", 4, 14, 25) +
                                       line("gac", 4, 15, 26)}),
    worked_example_name);

TEST(Scan, ReportsTheNameAndWideNumbersAsGiven) {
  std::string sq(12'000'000, 'n');
  for (int i = 0; i < 100; ++i) sq += "ga";
  std::string text = scan_text(scan_record, "chr 1", sq, 2);
  EXPECT_NE(text.find("Accession: chr 1 Start: 12000001 End: 12000200 <<ga>> repeated 100 times.\n"),
            std::string::npos);
  EXPECT_EQ(text, scan_text(scan_record_portable, "chr 1", sq, 2));
}

// Random sequences rich in short runs, over an alphabet that also holds
// letters which break runs, checked against the literal scan.
std::string random_sequence(std::mt19937_64& rng, std::size_t length) {
  return support::random_run_sequence(rng, length, {"a", "ac", "ag", "at", "cag", "aat", "gata", "acac", "aaat", "tttt", "c"});
}

TEST(Scan, FastAndPortableAgreeWithTheLiteralScan) {
  std::mt19937_64 rng(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::string sq = random_sequence(rng, rng() % 300);
    for (int k = 2; k <= 4; ++k) {
      std::string expected = literal::scan("r", sq, k);
      ASSERT_EQ(scan_text(scan_record, "r", sq, k), expected) << "k=" << k << " sequence " << sq;
      ASSERT_EQ(scan_text(scan_record_portable, "r", sq, k), expected) << "k=" << k << " sequence " << sq;
    }
    std::string all = literal::scan("r", sq, 2) + literal::scan("r", sq, 3) + literal::scan("r", sq, 4);
    ASSERT_EQ(scan_all_text(scan_record, "r", sq), all) << sq;
    ASSERT_EQ(scan_all_text(scan_record_portable, "r", sq), all) << sq;
  }
}

TEST(Scan, AgreesOnRunsThatCrossBlockBoundaries) {
  // Runs of every length around multiples of 64, at every offset.
  for (std::size_t before = 0; before < 70; before += 3)
    for (std::size_t copies = 3; copies < 40; ++copies)
      for (const char* m : {"ac", "tgc", "gata"}) {
        std::string sq(before, 'n');
        for (std::size_t c = 0; c < copies; ++c) sq += m;
        sq += "n";
        for (int k = 2; k <= 4; ++k)
          ASSERT_EQ(scan_text(scan_record, "b", sq, k), literal::scan("b", sq, k)) << sq;
      }
}

// Counts and hashes what is written to it, so that huge outputs can be
// compared without keeping them.
struct digest {
  std::uint64_t hash = 1469598103934665603ull;
  std::uint64_t bytes = 0;
};

std::FILE* digest_file(digest& d) {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* buf, std::size_t n) -> ssize_t {
    auto* dg = static_cast<digest*>(cookie);
    for (std::size_t i = 0; i < n; ++i) dg->hash = (dg->hash ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
    dg->bytes += n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&d, "w", io);
}

TEST(Scan, ManyRunsInALaterFrameKeepTheirOrder) {
  // Every stretch has lines in frame 0 and frame 1, more of them than the
  // scan holds back for the later frames, so the rest of frame 1 comes from
  // a second look at the record.
  constexpr std::size_t repeats = 1'100'000;
  std::string sq;
  for (std::size_t i = 0; i < repeats; ++i) sq += "acacacacacgt";
  digest expected, got;
  std::FILE* want = digest_file(expected);
  auto put = [&](const char* motif, long start, long copies) {
    const long end = start + 2 * copies - 1;
    std::fprintf(want, "%s\n", support::format_report_line({"m", start, end, motif, copies}).c_str());
  };
  for (std::size_t i = 0; i < repeats; ++i) put("ac", static_cast<long>(12 * i + 1), 5);
  for (std::size_t i = 0; i < repeats; ++i) put("ca", static_cast<long>(12 * i + 2), 4);
  std::fclose(want);
  for (scan_fn scan : {scan_record, scan_record_portable}) {
    got = digest{};
    std::FILE* out = digest_file(got);
    support::scan_into(out, scan, "m", sq, support::one_length(2));
    std::fclose(out);
    EXPECT_EQ(got.bytes, expected.bytes);
    EXPECT_EQ(got.hash, expected.hash);
  }
}

}  // namespace
