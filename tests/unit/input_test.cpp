// Reading the input: line pieces exactly as fgets makes them (plain and
// gzip, one member or several), base cleaning, and the header patterns.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "bulk_lines.h"
#include "clean.h"
#include "fatal.h"
#include "instream.h"
#include "patterns.h"
#include "scan_workers.h"
#include "support/support.h"
#include "test_hooks.h"
#include "wide_reads.h"

namespace {

int memory_fd(const std::string& bytes) {
  int fd = support::memory_file(bytes);
  EXPECT_GE(fd, 0);
  return fd;
}

// The cleaning mode the helpers below clean with, set for the length of a
// scope.
clean_mode mode_under_test{};
class cleaning_as {
 public:
  cleaning_as(bool fold, bool iupac) { mode_under_test = {fold, iupac}; }
  ~cleaning_as() { mode_under_test = {}; }
  cleaning_as(const cleaning_as&) = delete;
  cleaning_as& operator=(const cleaning_as&) = delete;
};

char* try_clean(std::string_view line, char* out) { return try_clean_line(line, out, mode_under_test); }
char* try_clean_portable(std::string_view line, char* out) {
  return try_clean_line_portable(line, out, mode_under_test);
}

struct mode_case {
  bool fold, iupac;
  int rounds;
};
// The plain mode most, as the program runs it without options.
constexpr mode_case all_modes[] = {{false, false, 200000}, {true, false, 50000}, {false, true, 50000}, {true, true, 50000}};

TEST(CleanSeq, FastAndPortablePathsAgree) {
  // Lines of every length up to a few chunks, mostly bases with blanks and
  // digits between them, now and then a refused byte; each cleaned into a
  // buffer of exactly the room the contract asks for. In every cleaning
  // mode, with the letters only some modes accept among the common ones.
  const std::string common = "acgtacgtnACGTN      0123456789\t\r\nyBuW";
  for (auto [fold, iupac, rounds] : all_modes) {
    cleaning_as mode(fold, iupac);
    std::mt19937_64 rng(11);
    for (int round = 0; round < rounds; ++round) {
      std::string line;
      std::size_t len = rng() % 80;
      for (std::size_t i = 0; i < len; ++i)
        line += rng() % 200 == 0 ? static_cast<char>(rng() % 256) : common[rng() % (common.size() - (iupac ? 0 : 4))];
      std::vector<char> fast(line.size() + clean_slack, '?'), portable(line.size() + clean_slack, '?');
      char* fast_end = try_clean(line, fast.data());
      char* portable_end = try_clean_portable(line, portable.data());
      ASSERT_EQ(fast_end == nullptr, portable_end == nullptr) << line << fold << iupac;
      if (!fast_end) continue;
      ASSERT_EQ(std::string(fast.data(), fast_end + 1), std::string(portable.data(), portable_end + 1))
          << line << fold << iupac;
    }
    // Every byte value at every place of lines long enough for the vector
    // paths, with bases, blanks and digits around it.
    for (int b = 0; b < 256; ++b)
      for (std::size_t len : {16u, 31u, 40u, 61u, 76u})
        for (std::size_t at = 0; at < len; ++at) {
          std::string line;
          for (std::size_t i = 0; i < len; ++i) line += common[(i * 7 + at) % (common.size() - 4)];
          line[at] = static_cast<char>(b);
          std::vector<char> fast(line.size() + clean_slack), portable(line.size() + clean_slack);
          char* fast_end = try_clean(line, fast.data());
          char* portable_end = try_clean_portable(line, portable.data());
          ASSERT_EQ(fast_end == nullptr, portable_end == nullptr) << b << " at " << at << fold << iupac;
          if (fast_end) {
            ASSERT_EQ(std::string(fast.data(), fast_end), std::string(portable.data(), portable_end))
                << b << " at " << at << fold << iupac;
          }
        }
  }
}

// Runs fn in a child process and returns its exit status and what it wrote
// to standard error, byte for byte.
template <class Fn>
std::pair<int, std::string> run_to_exit(Fn fn) {
  int pipefd[2];
  EXPECT_EQ(::pipe(pipefd), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    // As the program's run loop ends a run that fails.
    try {
      fn();
    } catch (const fatal_error& e) {
      write_error_line(e);
      std::exit(fatal_status);
    }
    std::exit(0);
  }
  ::close(pipefd[1]);
  std::string err;
  char buf[256];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

std::string gzip_member(const std::string& text) { return support::gzip_member(text); }

std::vector<std::string> pieces_by_fgets(const std::string& text, int size) {
  std::vector<std::string> pieces;
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<char> buf(static_cast<std::size_t>(size));
  while (std::fgets(buf.data(), size, f)) pieces.emplace_back(buf.data());
  std::fclose(f);
  return pieces;
}

std::vector<std::string> pieces_by_stream(const std::string& bytes, std::size_t maxlen) {
  std::vector<std::string> pieces;
  // Closed also when a read fault is raised, as the run loop closes it.
  const std::unique_ptr<instream, void (*)(instream*)> in(open_stream(memory_fd(bytes), "mem"), close_stream);
  for (std::string_view p; !(p = read_line(in.get(), maxlen)).empty();) pieces.emplace_back(p);
  return pieces;
}

// Lines of every length around both limits and around the stream's buffer
// size, no NUL (fgets cannot show where one stands).
std::string random_text(std::mt19937_64& rng, std::size_t total) {
  std::string text;
  while (text.size() < total) {
    std::size_t len = rng() % 4 == 0 ? rng() % 2100 : rng() % 300;
    for (std::size_t i = 0; i < len; ++i) text += static_cast<char>('a' + rng() % 26);
    text += rng() % 7 == 0 ? '\r' : '\n';
  }
  if (rng() % 2) text.pop_back();
  return text;
}

TEST(Stream, SplitsLinesExactlyAsFgets) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 6; ++round) {
    std::string text = random_text(rng, round < 3 ? 5000 : 3'000'000);
    for (std::size_t maxlen : {longest_genbank_line, longest_line}) {
      auto expected = pieces_by_fgets(text, static_cast<int>(maxlen) + 1);
      EXPECT_EQ(pieces_by_stream(text, maxlen), expected);
      EXPECT_EQ(pieces_by_stream(gzip_member(text), maxlen), expected);
      std::size_t half = text.size() / 2;
      EXPECT_EQ(pieces_by_stream(gzip_member(text.substr(0, half)) + gzip_member(text.substr(half)), maxlen),
                expected);
      // bgzip closes its files with an empty member
      EXPECT_EQ(pieces_by_stream(gzip_member(text) + gzip_member(""), maxlen), expected);
    }
  }
}

// A line the bulk reader may take: whole, short enough, and nothing but the
// common letters (and, for numbered lines, blanks and digits) before its
// newline.
bool plain_line(std::string_view line, std::size_t longest, bool numbered) {
  if (line.empty() || line.size() > longest || line.back() != '\n') return false;
  for (char c : line.substr(0, line.size() - 1)) {
    bool letter = std::string_view("acgtnACGTN").find(c) != std::string_view::npos;
    bool layout = numbered && (c == ' ' || (c >= '0' && c <= '9'));
    if (!letter && !layout) return false;
  }
  return true;
}

std::string letters_of(std::string_view line) {
  std::string out;
  for (char c : line)
    if (std::isalpha(static_cast<unsigned char>(c)))
      out += mode_under_test.fold && std::string_view("ACGT").find(c) != std::string_view::npos ? static_cast<char>(c | 0x20) : c;
  return out;
}

// What a reader sees: the bases of the plain lines, and every other line
// with the number of lines and bases before it.
struct reading {
  std::string bases;
  std::vector<std::string> others;
  long lines = 0;
  bool operator==(const reading&) const = default;
};

void note_line(reading& r, std::string_view line, std::size_t longest, bool numbered) {
  ++r.lines;
  if (plain_line(line, longest, numbered)) {
    r.bases += letters_of(line);
  } else {
    r.others.push_back(std::to_string(r.lines) + ":" + std::to_string(r.bases.size()) + ":" + std::string(line));
  }
}

reading read_one_by_one(const std::string& text, std::size_t maxlen, std::size_t longest, bool numbered) {
  reading r;
  instream* in = open_stream(memory_fd(text), "mem");
  for (std::string_view line; !(line = read_line(in, maxlen)).empty();) note_line(r, line, longest, numbered);
  close_stream(in);
  return r;
}

using take_fn = std::size_t (*)(instream*, std::size_t, bool, bool, char*, std::size_t, long&);

// With wide settings, the file is read by position and cleaned on four
// threads, in the small buffer and slices those settings give.
reading read_in_bulk(take_fn take, const std::string& text, std::size_t maxlen, std::size_t longest, bool numbered,
                     long* taken_in_bulk = nullptr, const wide_settings* wide = nullptr) {
  reading r;
  instream* in = open_stream(memory_fd(text), "mem");
  scan_workers crew({4, {}});
  if (wide) lend_threads(in, &crew, *wide);
  std::vector<char> dst(std::size_t{3} << 20);
  for (;;) {
    long lines = 0;
    std::size_t n = take(in, longest, numbered, mode_under_test.fold, dst.data(), dst.size(), lines);
    r.bases.append(dst.data(), n);
    r.lines += lines;
    if (taken_in_bulk) *taken_in_bulk += lines;
    std::string_view line = read_line(in, maxlen);
    if (line.empty()) break;
    note_line(r, line, longest, numbered);
  }
  close_stream(in);
  return r;
}

TEST(Stream, PlainLinesInBulkAreReadAsOneByOne) {
  std::mt19937_64 rng(5);
  const std::string letters = "acgtacgtacgtnACGTN";
  // One round for each setting: the last line ended or not, case folded or
  // not; each round's text holds thousands of every kind of line.
  for (int round = 0; round < 4; ++round) {
    std::string text;
    while (text.size() < 3'000'000) {
      std::uint64_t r = rng();
      std::size_t len = r % 50 == 0 ? rng() % 1200 : 50 + rng() % 30;
      if (r % 97 == 0) {
        text += ">header\n";
        continue;
      }
      if (r % 7 == 0) text += "  " + std::to_string(text.size()) + " ";
      for (std::size_t i = 0; i < len; ++i) {
        text += letters[rng() % letters.size()];
        if (r % 7 == 0 && i % 10 == 9) text += ' ';
      }
      if (r % 301 == 0) text += 'r';
      if (r % 203 == 0) text += '\r';
      text += '\n';
    }
    if (round % 2) text.pop_back();
    // The vector path where the processor has it, and the portable one on
    // every machine, each against the same line-by-line reading.
    cleaning_as mode(round >= 2, false);
    for (bool numbered : {false, true}) {
      const reading short_lines = read_one_by_one(text, longest_line, longest_line - 1, numbered);
      const reading long_lines = read_one_by_one(text, longest_genbank_line, longest_genbank_line, numbered);
      for (take_fn take : {take_plain_lines, take_plain_lines_portable}) {
        EXPECT_EQ(read_in_bulk(take, text, longest_line, longest_line - 1, numbered), short_lines);
        EXPECT_EQ(read_in_bulk(take, text, longest_genbank_line, longest_genbank_line, numbered), long_lines);
      }
      // On four threads, read by position: slices of a line or two, or of
      // many lines, or none (a probe longer than any run: the stream goes
      // back to its own reads after a buffer), in turn, with each line limit.
      const wide_settings settings[] = {{1, 1, 1}, {5000, 1, 1}, {std::size_t{1} << 20, 1, 1}};
      const wide_settings& wide = settings[(2 * round + numbered) % 3];
      if (round % 2)
        EXPECT_EQ(read_in_bulk(take_plain_lines, text, longest_line, longest_line - 1, numbered, nullptr, &wide),
                  short_lines);
      else
        EXPECT_EQ(read_in_bulk(take_plain_lines, text, longest_genbank_line, longest_genbank_line, numbered, nullptr,
                               &wide),
                  long_lines);
    }
  }
  // A long run first, so that the file is read wide, then small records
  // only: after a buffer with nothing to share the stream reads on as
  // before, from where it was.
  {
    std::string mixed;
    for (int i = 0; i < 4000; ++i) mixed += std::string(60, "acgt"[i % 4]) + "\n";
    for (int i = 0; mixed.size() < 3'000'000; ++i) mixed += ">r\n" + std::string(1 + i % 70, "acgtn"[i % 5]) + "\n";
    const wide_settings none_shared{std::size_t{1} << 20, 1, 1};
    EXPECT_EQ(read_in_bulk(take_plain_lines, mixed, longest_line, longest_line - 1, false, nullptr, &none_shared),
              read_one_by_one(mixed, longest_line, longest_line - 1, false));
  }
  // Neither path may leave the work to the line-by-line reading.
  const std::string plain_run = std::string(60, 'a') + "\n";
  std::string text;
  for (int i = 0; i < 10000; ++i) text += plain_run;
  for (take_fn take : {take_plain_lines, take_plain_lines_portable}) {
    long bulk = 0;
    read_in_bulk(take, text, longest_line, longest_line - 1, false, &bulk);
    EXPECT_GT(bulk, 9000);
  }
  long wide_bulk = 0;
  const wide_settings wide{1000, 1, 1};
  read_in_bulk(take_plain_lines, text, longest_line, longest_line - 1, false, &wide_bulk, &wide);
  EXPECT_GT(wide_bulk, 9000);
}

// Reads by position do not move the descriptor's offset: the stream puts
// it where reading stopped, as reads would, for whoever shares it.
TEST(Stream, ReadingByPositionLeavesTheOffsetWhereReadsWould) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::string(60, "acgt"[i % 4]) + "\n";
  const int fd = memory_fd(text);
  const int shared = ::dup(fd);
  instream* in = open_stream(fd, "mem");
  scan_workers crew({4, {}});
  const wide_settings wide{1, 1, 1};
  lend_threads(in, &crew, wide);
  std::size_t bases = 0, lines = 0;
  std::vector<char> dst(text.size() + clean_slack + 1);
  for (;;) {
    long bulk = 0;
    bases += take_plain_lines(in, longest_line - 1, false, false, dst.data(), dst.size(), bulk);
    lines += static_cast<std::size_t>(bulk);
    const std::string_view line = read_line(in, longest_line);
    if (line.empty()) break;
    bases += line.size() - 1;
    ++lines;
  }
  close_stream(in);
  EXPECT_EQ(lines, 20000u);
  EXPECT_EQ(bases, 20000u * 60);
  EXPECT_EQ(::lseek(shared, 0, SEEK_CUR), static_cast<off_t>(text.size()));
  ::close(shared);
}

TEST(Stream, NulIsAnOrdinaryByte) {
  std::string text("ac\0gt\nx\0\n", 9);
  EXPECT_EQ(pieces_by_stream(text, longest_line), (std::vector<std::string>{std::string("ac\0gt\n", 6), std::string("x\0\n", 3)}));
}

TEST(Stream, EmptyInputHasNoLines) {
  EXPECT_TRUE(pieces_by_stream("", longest_line).empty());
  EXPECT_TRUE(pieces_by_stream(gzip_member(""), longest_line).empty());
}

TEST(Stream, CorruptOrTruncatedGzipIsAReadError) {
  std::string whole = gzip_member(std::string(100000, 'a'));
  std::string truncated = whole.substr(0, whole.size() / 2);
  std::string corrupt = whole;
  corrupt[whole.size() / 2] ^= 0x55;
  for (const std::string& bad : {truncated, corrupt, whole + "junk"}) {
    auto [status, err] = run_to_exit([&] { pieces_by_stream(bad, longest_line); });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(err, "\nERROR: Cannot read file: mem\n");
  }
}

std::string cleaned(std::string_view line) {
  std::string sq(line.size() + clean_slack, '?');
  char* end = clean_line(line, 1, sq.data(), mode_under_test);
  EXPECT_EQ(*end, '\0');
  sq.resize(static_cast<std::size_t>(end - sq.data()));
  return sq;
}

TEST(CleanSeq, KeepsTheAcceptedLettersAsTheyStand) {
  EXPECT_EQ(cleaned("ACDGKMNRSTVXacdgkmnrstvx"), "ACDGKMNRSTVXacdgkmnrstvx");
  EXPECT_EQ(cleaned("ACGTNacgtn"), "ACGTNacgtn");
  EXPECT_EQ(cleaned("       61 ctagaatgtt acgt\r\n"), "ctagaatgttacgt");
  EXPECT_EQ(cleaned(" \t\n\v\f\r0123456789"), "");
  EXPECT_EQ(cleaned(""), "");
}

TEST(CleanSeq, FoldsCaseAndTakesIupacLettersWhenAsked) {
  const std::string more = "BHUWYbhuwy";
  {
    cleaning_as mode(true, false);
    EXPECT_EQ(cleaned("ACDGKMNRSTVXacdgkmnrstvx"), "acDgKMNRStVXacdgkmnrstvx");
    EXPECT_EQ(cleaned("  1 ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n"), "acgtacgtacgtacgtacgtacgtacgtacgtacgtacgt");
    EXPECT_EQ(try_clean(more, std::string(64, '?').data()), nullptr);
  }
  {
    cleaning_as mode(false, true);
    EXPECT_EQ(cleaned(more + more + more + "ACGTn"), more + more + more + "ACGTn");
  }
  {
    cleaning_as mode(true, true);
    EXPECT_EQ(cleaned(more + "ACGTacgtN" + more + more), more + "acgtacgtN" + more + more);
  }
  // Each mode refuses what the plain mode refuses, but for those letters
  // under --iupac; on both paths.
  for (int b = 0; b < 256; ++b) {
    const std::string line = std::string(20, 'a') + static_cast<char>(b);
    const bool letter = more.find(static_cast<char>(b)) != std::string::npos;
    bool plain = false;
    {
      cleaning_as mode(false, false);
      plain = try_clean_portable(line, std::string(64, '?').data()) != nullptr;
    }
    for (auto [fold, iupac, rounds] : all_modes) {
      cleaning_as mode(fold, iupac);
      EXPECT_EQ(try_clean_portable(line, std::string(64, '?').data()) != nullptr, plain || (iupac && letter)) << b;
      EXPECT_EQ(try_clean(line, std::string(64, '?').data()) != nullptr, plain || (iupac && letter)) << b;
    }
  }
}

TEST(CleanSeq, RefusesEveryOtherByteNamingTheLine) {
  const std::string accepted = "ACDGKMNRSTVXacdgkmnrstvx \t\n\v\f\r0123456789";
  for (int b = 0; b < 256; ++b) {
    if (accepted.find(static_cast<char>(b)) != std::string::npos) continue;
    std::string line = "9 ac";
    line += static_cast<char>(b);
    line += "gt\n";
    // A NUL ends the message text, so the bad byte itself cannot show.
    std::string shown = std::string("\nERROR: Base unknown! Line: 5, Seq: ... ac") +
                        (b == 0 ? std::string() : std::string(1, static_cast<char>(b))) + "\n";
    auto [status, err] = run_to_exit([&] {
      std::string sq(line.size() + clean_slack, '\0');
      clean_line(line, 5, sq.data(), mode_under_test);
    });
    EXPECT_EQ(status, 255) << b;
    EXPECT_EQ(err, shown) << b;
  }
}

TEST(CleanSeq, ShowsOnlyTheBytesOfTheLineBeforeTheBadOne) {
  struct bad_line {
    const char* line;
    const char* message;
  };
  for (auto [line, message] : {bad_line{"61 ctagaatgtt acgtrykm", "\nERROR: Base unknown! Line: 1, Seq: ...gtry\n"},
                               bad_line{"y", "\nERROR: Base unknown! Line: 1, Seq: ...y\n"},
                               bad_line{"ay", "\nERROR: Base unknown! Line: 1, Seq: ...ay\n"},
                               bad_line{"a y", "\nERROR: Base unknown! Line: 1, Seq: ...a y\n"}}) {
    auto [status, err] = run_to_exit([&, line = line] { cleaned(line); });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(err, message);
  }
}

TEST(Patterns, ReadHeadersAsScanfWould) {
  std::string_view rest = "LOCUS  \t NAME_1   1234 bp";
  ASSERT_TRUE(match_literal(rest, "LOCUS"));
  EXPECT_EQ(scan_token(rest), "NAME_1");
  long v = 0;
  ASSERT_TRUE(scan_long(rest, v));
  EXPECT_EQ(v, 1234);
  EXPECT_EQ(rest, " bp");

  struct number_case {
    std::string_view text;
    bool ok;
    long value;
  };
  for (auto [text, ok, value] : std::vector<number_case>{{" +12x", true, 12},
                                                         {"-7", true, -7},
                                                         {"99999999999999999999", true, LONG_MAX},
                                                         {"-99999999999999999999", true, LONG_MIN},
                                                         {"-9223372036854775808", true, LONG_MIN},
                                                         {"9223372036854775807", true, LONG_MAX},
                                                         {"bp", false, 0},
                                                         {"-", false, 0},
                                                         {"", false, 0}}) {
    std::string_view r = text;
    long got = 0;
    EXPECT_EQ(scan_long(r, got), ok) << text;
    if (ok) {
      EXPECT_EQ(got, value) << text;
    }
  }
  std::string_view blanks = " \t\r\n";
  EXPECT_EQ(scan_token(blanks), "");
  std::string_view tail = "ACCESSION";
  EXPECT_TRUE(match_literal(tail, "ACCESSION"));
  EXPECT_EQ(scan_token(tail), "");
}

}  // namespace
