// The scan on workers: the same rows as one thread, for every piece size
// and thread count, and a fault in a piece raised after exactly the rows
// before it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fatal.h"
#include "repeat_scan.h"
#include "row_writers.h"
#include "scan_workers.h"
#include "support/support.h"

namespace {

// Runs one record named X through a writer of the given format and returns what was written. A
// null w scans on the calling thread with scan_record; otherwise the scan goes through
// scan_workers. Everything around the scan is shared by both branches, so two results for the same
// input can differ only through the scan itself.
std::string scan_text(const worker_settings* w, std::string_view sq, const scan_settings& s,
                      output_format format = output_format::text) {
  return support::capture([&](std::FILE* out) {
    const std::unique_ptr<row_writer> writer = make_row_writer(format, out);
    row_sink rows(*writer);
    const record r{"X", sq};
    writer->begin_record(r);
    if (w) {
      // Built anew for each call, so no state of the workers carries over from one comparison to
      // the next.
      scan_workers workers(*w);
      workers.scan(r, s, rows);
    } else {
      scan_record(r, s, rows);
    }
    writer->end_record();
  });
}

// Each pair is a motif length and its minimum copies, and the length is used directly as the index
// into min_copies. The defaults are zeroed first, so that {{5, 2}, {6, 3}} leaves lengths 5 and 6
// as the only nonzero entries.
scan_settings copies(std::initializer_list<std::pair<int, int>> lengths, bool loci = false) {
  scan_settings s;
  for (int& c : s.min_copies) c = 0;
  for (auto [k, n] : lengths) s.min_copies[k] = n;
  s.loci = loci;
  return s;
}

struct scan_case {
  const char* name;
  scan_settings settings;
  output_format format;
};

TEST(Threads, PiecesWriteTheRowsOfOneThread) {
  std::mt19937_64 rng(19);
  std::vector<std::string> sequences;
  // The seed is fixed and the motifs have 1 to 6 letters, so there are runs for each length that
  // the cases below turn on.
  for (int i = 0; i < 3; ++i)
    sequences.push_back(support::random_run_sequence(
        rng, 6000, {"a", "ac", "ag", "cag", "aat", "gata", "acac", "aaatc", "acgtac", "tttt"}));
  // One stretch across many pieces, with a frame of each length read off
  // it: its Start, copies and motif must come out once and whole.
  sequences.push_back("gg" + std::string(3000, 'a') + "cgt" + [] {
    // 900 copies make 2700 bases. After "gg", 3000 a's and "cgt" they start at base 3006 and end
    // at 5705, many times the length of the largest piece below.
    std::string s;
    for (int i = 0; i < 900; ++i) s += "acg";
    return s;
  }() + "t");
  const scan_case cases[] = {
      {"default", scan_settings{}, output_format::text},
      {"loci", copies({{2, 4}, {3, 4}, {4, 4}}, true), output_format::tsv},
      {"every length, two copies", copies({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}), output_format::text},
      {"every length, loci", copies({{1, 3}, {2, 2}, {3, 2}, {4, 3}, {5, 2}, {6, 2}}, true), output_format::bed},
      {"5 and 6 only", copies({{5, 2}, {6, 3}}), output_format::gff3},
  };
  // Each pair is bases per piece, then held bytes. The second entry holds just 1 byte, less than
  // any row of output needs, and the first holds far more than these sequences produce.
  const piece_settings pieces[] = {{64, std::size_t{32} << 20}, {192, 1}, {1024, 640}};
  for (const std::string& sq : sequences) {
    for (const scan_case& c : cases) {
      // The single-thread output is the reference for all nine pairings of thread count and piece
      // setting.
      const std::string one = scan_text(nullptr, sq, c.settings, c.format);
      // Without this check, two outputs that are both empty would count as agreement.
      ASSERT_NE(one.find('\n'), std::string::npos) << c.name << ": the case must write rows";
      for (unsigned threads : {2u, 3u, 8u})
        for (const piece_settings& p : pieces) {
          const worker_settings w{threads, p};
          EXPECT_EQ(scan_text(&w, sq, c.settings, c.format), one)
              << c.name << ", " << threads << " threads, pieces of " << p.bases << ", held " << p.held_bytes;
        }
    }
  }
}

// The rows of each job: job i writes rows i * 10 .. i * 10 + 2.
class rows_seen final : public row_writer {
 public:
  // The start alone identifies a row here, as 10 * i + j gives both job and row: 52 is row 2 of
  // job 5. Batches are appended to one flat list, so how the sink splits them does not affect the
  // comparison.
  std::vector<std::size_t> starts;
  void begin_record(const record&) override {}
  void write(std::span<const repeat_row> rows) override {
    for (const repeat_row& r : rows) starts.push_back(r.start);
  }
  void end_record() override {}
};

TEST(Threads, AFaultComesAfterTheRowsBeforeIt) {
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    scan_workers workers({threads, {}});
    rows_seen seen;
    row_sink out(seen);
    std::vector<std::size_t> expected;
    // Jobs 0 to 6 finish, giving 21 starts from 0 to 62.
    for (std::size_t i = 0; i < 7; ++i)
      for (std::size_t j = 0; j < 3; ++j) expected.push_back(10 * i + j);
    expected.push_back(70);  // the faulty job's row before its fault
    std::string message;
    try {
      workers.run_in_order(
          40,
          [](std::size_t i, row_sink& rows) {
            for (std::size_t j = 0; j < 3; ++j) {
              // Added before the fault is raised, so row 70 belongs to the expected output while
              // 71 and 72 are never reached.
              rows.add(10 * i + j, 4, 2, "ac");
              // A later job's fault must not overtake this one's.
              if ((i == 7 || i == 20) && j == 0) fatalf("fault in job %zu", i);
            }
          },
          out);
    } catch (const fatal_error& e) {
      // If nothing is thrown, message stays empty and the comparison below fails.
      message = e.message();
    }
    out.flush();  // what is still in the sink's batch, as with one thread
    EXPECT_EQ(message, "fault in job 7") << threads << " threads";
    EXPECT_EQ(seen.starts, expected) << threads << " threads";
  }
}

TEST(Threads, PieceSettingsFromTheEnvironment) {
  const piece_settings defaults;
  const std::size_t text = defaults.text_from;
  // A value is taken whole or not at all: "64," and "64x" give the defaults although both begin
  // with a usable number. Trailing fields may be left out and then keep their defaults. Zero is
  // refused for bases but accepted for text_from, as "64,1,0" shows.
  struct { const char* value; std::size_t bases, held, text_from; } table[] = {
      {nullptr, defaults.bases, defaults.held_bytes, text},
      {"", defaults.bases, defaults.held_bytes, text},
      {"640", 640, defaults.held_bytes, text},
      {"64,1", 64, 1, text},
      {"64,1,0", 64, 1, 0},
      {"64,1,5000", 64, 1, 5000},
      {"0", defaults.bases, defaults.held_bytes, text},
      {"64,", defaults.bases, defaults.held_bytes, text},
      {"64,1,", defaults.bases, defaults.held_bytes, text},
      {"64x", defaults.bases, defaults.held_bytes, text},
  };
  for (const auto& row : table) {
    const piece_settings p = piece_settings_from_env(row.value);
    EXPECT_EQ(p.bases, row.bases) << (row.value ? row.value : "(unset)");
    EXPECT_EQ(p.held_bytes, row.held) << (row.value ? row.value : "(unset)");
    EXPECT_EQ(p.text_from, row.text_from) << (row.value ? row.value : "(unset)");
  }
}

}  // namespace
