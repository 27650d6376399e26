// kalmot on real sequence files: public GenBank records and genome assemblies
// that nobody on this project wrote. Each run must finish with status 0 and
// nothing on standard error, and every report line is checked the way one
// would check it by hand: its form, and its positions and motif against the
// sequence itself, which this test reads with a small parser of its own.
// That no run is missed is shown by comparing the whole output with a plain
// run-finder written here and, on the small files, with the literal scan.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "literal_scan.h"
#include "support/support.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- files

std::string env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    throw std::runtime_error(std::string(name) + " is not set (the test is meant to be run through ctest)");
  return value;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string gunzip_file(const fs::path& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot open " + path.string());
  gzbuffer(in, 1 << 20);
  std::string text;
  std::vector<char> chunk(1 << 20);
  for (;;) {
    int got = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0) {
      int code = 0;
      std::string why = gzerror(in, &code);
      gzclose(in);
      throw std::runtime_error("cannot unpack " + path.string() + ": " + why);
    }
    if (got == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  gzclose(in);
  return text;
}

class temp_dir {
 public:
  temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "kalmot_real_data.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~temp_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ---------------------------------------------------------------- running kalmot

struct outcome {
  bool exited = false;
  int status = -1;
  std::string out, err;
};

// Both pipes are drained together, so a child that fills one of them while
// the test waits on the other cannot stall the run.
outcome run(const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  outcome result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  std::vector<char> chunk(1 << 16);
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int n = 0; n < 2; ++n) {
      if (fds[n].fd < 0 || fds[n].revents == 0) continue;
      ssize_t got = read(fds[n].fd, chunk.data(), chunk.size());
      if (got > 0) {
        sinks[n]->append(chunk.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[n].fd);
        fds[n].fd = -1;
        --open_fds;
      }
    }
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  result.exited = WIFEXITED(wstatus);
  result.status = result.exited ? WEXITSTATUS(wstatus) : -1;
  return result;
}

// ---------------------------------------------------------------- reading the files here

struct record {
  std::string name;
  std::string seq;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view first_token(std::string_view s) {
  std::size_t from = 0;
  while (from < s.size() && blank(s[from])) ++from;
  std::size_t to = from;
  while (to < s.size() && !blank(s[to])) ++to;
  return s.substr(from, to - from);
}

template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t number = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    f(line, ++number);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
}

// Position numbers and blanks only lay a sequence line out; any byte that is
// neither they nor a letter means this parser misread the file.
void append_bases(std::string& seq, std::string_view line, std::size_t number) {
  for (char c : line) {
    if (blank(c) || digit(c)) continue;
    if (!letter(c)) throw std::runtime_error("unexpected byte on sequence line " + std::to_string(number));
    seq += c;
  }
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A record runs from its LOCUS line to the "//" that closes its ORIGIN section;
// its name is the first accession, and the LOCUS length must match the bases.
std::vector<record> parse_genbank(std::string_view text) {
  std::vector<record> records;
  std::optional<record> current;
  long locus_length = -1;
  bool in_origin = false;
  for_each_line(text, [&](std::string_view line, std::size_t number) {
    std::string where = " (line " + std::to_string(number) + ")";
    if (in_origin) {
      if (starts_with(line, "//")) {
        if (static_cast<long>(current->seq.size()) != locus_length)
          throw std::runtime_error("bases do not match the LOCUS length" + where);
        if (current->name.empty()) throw std::runtime_error("record without ACCESSION" + where);
        records.push_back(std::move(*current));
        current.reset();
        in_origin = false;
      } else {
        append_bases(current->seq, line, number);
      }
    } else if (starts_with(line, "LOCUS ")) {
      if (current) throw std::runtime_error("LOCUS inside a record" + where);
      current.emplace();
      std::string_view rest = line.substr(5);
      std::string_view locus = first_token(rest);
      rest.remove_prefix(static_cast<std::size_t>(locus.data() + locus.size() - rest.data()));
      locus_length = std::stol(std::string(first_token(rest)));
    } else if (current && starts_with(line, "ACCESSION ")) {
      current->name = first_token(line.substr(9));
    } else if (current && starts_with(line, "ORIGIN")) {
      in_origin = true;
    } else if (!current && !first_token(line).empty()) {
      throw std::runtime_error("text outside a record" + where);
    }
  });
  if (current) throw std::runtime_error("last record is not closed");
  return records;
}

std::vector<record> parse_fasta(std::string_view text) {
  std::vector<record> records;
  for_each_line(text, [&](std::string_view line, std::size_t number) {
    if (starts_with(line, ">")) {
      records.push_back({std::string(first_token(line.substr(1))), {}});
      if (records.back().name.empty()) throw std::runtime_error("header without a name, line " + std::to_string(number));
    } else if (records.empty()) {
      if (!first_token(line).empty()) throw std::runtime_error("sequence before the first header");
    } else {
      append_bases(records.back().seq, line, number);
    }
  });
  return records;
}

// ---------------------------------------------------------------- report lines

using report = support::report_line;

// The shared parser reads any well-formed line; here a name is never empty
// and the motif lengths are those of the default scan.
std::optional<report> parse_report(std::string_view line) {
  std::optional<report> r = support::parse_report_line(line);
  if (!r || r->name.empty() || r->motif.size() < 2 || r->motif.size() > 4) return std::nullopt;
  return r;
}

bool one_letter(std::string_view motif) { return motif.find_first_not_of(motif[0]) == std::string_view::npos; }

bool plain_bases(std::string_view window) {
  return std::all_of(window.begin(), window.end(), [](char c) { return c == 'a' || c == 'c' || c == 'g' || c == 't'; });
}

// The reference for completeness on every file: in each frame, cut the
// sequence into aligned k-letter windows and collect each maximal stretch of
// equal windows of lowercase a, c, g, t; four or more copies make a line.
std::string plain_run_finder(const record& r) {
  std::string out;
  const std::string_view sq = r.seq;
  for (std::size_t k = 2; k <= 4; ++k) {
    for (std::size_t frame = 0; frame < k; ++frame) {
      std::string_view motif;
      std::size_t first = 0;
      long copies = 0;
      auto close_run = [&] {
        if (copies >= 4 && (k == 2 || !one_letter(motif))) {
          report line{r.name, static_cast<long>(first) + 1, static_cast<long>(first + k * static_cast<std::size_t>(copies)),
                      std::string(motif), copies};
          out += support::format_report_line(line);
          out += '\n';
        }
        copies = 0;
      };
      for (std::size_t i = frame; i + k <= sq.size(); i += k) {
        std::string_view window = sq.substr(i, k);
        if (!plain_bases(window)) {
          close_run();
        } else if (copies > 0 && window == motif) {
          ++copies;
        } else {
          close_run();
          motif = window;
          first = i;
          copies = 1;
        }
      }
      close_run();
    }
  }
  return out;
}

// ---------------------------------------------------------------- checking

// Reports the first few problems in full and only counts the rest, so that a
// systematic fault on a genome does not bury the log.
class problems {
 public:
  void add(std::size_t line_number, std::string_view line, const std::string& why) {
    if (++count_ <= 20) ADD_FAILURE() << "stdout line " << line_number << ": " << why << "\n  " << line;
  }
  ~problems() {
    if (count_ > 20) ADD_FAILURE() << (count_ - 20) << " more report lines are wrong";
  }

 private:
  std::size_t count_ = 0;
};

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line, std::size_t) { lines.push_back(line); });
  return lines;
}

// Shows the first differing line rather than two walls of text.
void expect_same_text(const std::string& expected, const std::string& got, const char* reference) {
  if (expected == got) return;
  std::vector<std::string_view> want = split_lines(expected), have = split_lines(got);
  std::size_t n = 0;
  while (n < want.size() && n < have.size() && want[n] == have[n]) ++n;
  ADD_FAILURE() << "stdout differs from the " << reference << " at line " << n + 1 << " (expected " << want.size()
                << " lines, got " << have.size() << ")\n  expected: "
                << (n < want.size() ? std::string(want[n]) : "<end of output>")
                << "\n  got:      " << (n < have.size() ? std::string(have[n]) : "<end of output>");
}

// Every report line on its own: form, arithmetic, the bases it names, that it
// could not be longer in its frame, and its place in the output order (records
// in file order; within one, by motif length, then frame, then position).
// first_line: the stdout line number of the body's first line.
std::size_t check_report_lines(std::string_view body, std::size_t first_line, const std::vector<record>& records) {
  problems bad;
  std::size_t current = 0, reported = 0;
  std::optional<std::tuple<std::size_t, long, long>> previous;  // (k, frame, start) of the last line
  for_each_line(body, [&](std::string_view line, std::size_t nth) {
    const std::size_t n = first_line + nth - 1;
    std::optional<report> r = parse_report(line);
    if (!r) return bad.add(n, line, "not a well-formed report line");
    ++reported;
    while (current < records.size() && records[current].name != r->name) {
      ++current;
      previous.reset();
    }
    if (current == records.size()) {
      bad.add(n, line, "names no record at this point of the file (unknown name, or records out of order)");
      current = 0;
      while (current < records.size() && records[current].name != r->name) ++current;
      if (current == records.size()) return;
    }
    const std::string_view sq = records[current].seq;
    const long k = static_cast<long>(r->motif.size()), len = static_cast<long>(sq.size());
    if (r->copies < 4) bad.add(n, line, "fewer than four copies");
    if (k > 2 && one_letter(r->motif)) bad.add(n, line, "motif of one repeated letter");
    if (r->end - r->start + 1 != k * r->copies) return bad.add(n, line, "length is not motif length times copies");
    if (r->start < 1 || r->end > len) return bad.add(n, line, "outside the sequence");
    for (long c = 0; c < r->copies; ++c)
      if (sq.substr(static_cast<std::size_t>(r->start - 1 + c * k), static_cast<std::size_t>(k)) != r->motif)
        return bad.add(n, line, "copy " + std::to_string(c + 1) + " is not the motif in the sequence");
    if (r->start - 1 - k >= 0 && sq.substr(static_cast<std::size_t>(r->start - 1 - k), static_cast<std::size_t>(k)) == r->motif)
      bad.add(n, line, "the run goes on before its start");
    if (r->end + k <= len && sq.substr(static_cast<std::size_t>(r->end), static_cast<std::size_t>(k)) == r->motif)
      bad.add(n, line, "the run goes on after its end");
    std::tuple<std::size_t, long, long> key{static_cast<std::size_t>(k), (r->start - 1) % k, r->start};
    if (previous && !(*previous < key)) bad.add(n, line, "out of order (motif length, then frame, then start)");
    previous = key;
  });
  return reported;
}

enum class format { genbank, fasta };

struct data_file {
  const char* path;  // under the data directory
  format kind;
  std::size_t records;
  long bases;
  bool literal_check;  // small enough for the literal scan
};

enum class variant { as_is, lowercased };
/// How kalmot is run: as it is, or with --lenient, the one option for a
/// published genome.
enum class options { none, lenient };

std::string lowercase_sequence_lines(std::string text) {
  bool header = true;  // at the start of a line: is it a header?
  bool line_start = true;
  for (char& c : text) {
    if (line_start) header = c == '>';
    line_start = c == '\n';
    if (!header && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct checked_run {
  std::vector<record> records;
  outcome result;
  std::size_t reported = 0;
};

// What --ignore-case (in --lenient) makes of a sequence: A, C, G, T read as
// a, c, g, t; every other letter as it stands.
void fold_acgt(std::string& seq) {
  for (char& c : seq)
    if (c == 'A' || c == 'C' || c == 'G' || c == 'T') c = static_cast<char>(c - 'A' + 'a');
}

checked_run check_file(const data_file& file, variant how = variant::as_is, options with = options::none) {
  const fs::path source = fs::path(env("KALMOT_DATA_DIR")) / file.path;
  const bool packed = source.extension() == ".gz";
  temp_dir tmp;
  std::string text = packed ? gunzip_file(source) : read_file(source);
  fs::path input = source;
  if (how == variant::lowercased) text = lowercase_sequence_lines(std::move(text));
  if (packed || how == variant::lowercased) {
    input = tmp.path() / source.filename();
    if (packed) input.replace_extension();
    write_file(input, text);
  }

  checked_run run_data;
  run_data.records = file.kind == format::genbank ? parse_genbank(text) : parse_fasta(text);
  text.clear();
  text.shrink_to_fit();
  if (with == options::lenient)
    for (record& r : run_data.records) fold_acgt(r.seq);
  const std::vector<record>& records = run_data.records;
  EXPECT_EQ(records.size(), file.records) << "records read from the file by this test";
  long bases = 0;
  std::set<std::string> names;
  for (const auto& r : records) {
    bases += static_cast<long>(r.seq.size());
    EXPECT_TRUE(names.insert(r.name).second) << "record name " << r.name << " twice: lines could not be told apart";
  }
  EXPECT_EQ(bases, file.bases) << "bases read from the file by this test";

  const std::string prefix = file.kind == format::fasta ? "hi\n" : "";
  outcome& o = run_data.result;
  std::vector<std::string> args{env("KALMOT_BIN")};
  if (with == options::lenient) args.push_back("--lenient");
  args.push_back(file.kind == format::genbank ? "-genbank" : "-fasta");
  args.push_back(input.string());
  o = run(args);
  EXPECT_TRUE(o.exited) << "kalmot did not exit normally";
  EXPECT_EQ(o.status, 0);
  // A file of uppercase bases alone, read without folding, has nothing to
  // scan: the run says so, once, at its end.
  const auto has_any = [&](std::string_view letters) {
    for (const auto& r : records)
      if (r.seq.find_first_of(letters) != std::string::npos) return true;
    return false;
  };
  const bool only_uppercase = !records.empty() && !has_any("acgt") && has_any("ACGT");
  EXPECT_EQ(o.err, only_uppercase ? "kalmot: warning: no lowercase a, c, g or t was read, only uppercase: "
                                    "--ignore-case (or --lenient) scans A, C, G and T\n"
                                  : "");

  // The output is the prefix, one line per run, and one closing empty line.
  std::string_view body = o.out;
  if (!starts_with(body, prefix)) {
    ADD_FAILURE() << "stdout does not start with " << (prefix.empty() ? "a report line" : "\"hi\"");
  } else {
    body.remove_prefix(prefix.size());
    if (body.empty() || body.back() != '\n') {
      ADD_FAILURE() << "stdout does not end with a newline";
    } else {
      body.remove_suffix(1);
      if (!body.empty() && body.back() != '\n') ADD_FAILURE() << "stdout does not end with an empty line";
      run_data.reported = check_report_lines(body, file.kind == format::fasta ? 2 : 1, records);
    }
  }

  std::string expected = prefix;
  for (const auto& r : records) expected += plain_run_finder(r);
  expected += '\n';
  expect_same_text(expected, o.out, "plain run-finder");

  // Too big for the literal scan as a whole: the plain run-finder, which
  // judges these outputs, is held to the literal scan on a stretch instead.
  if (!file.literal_check && !records.empty()) {
    record stretch{records[0].name, records[0].seq.substr(0, 200000)};
    std::string literal_out;
    for (int k = 2; k <= 4; ++k) literal_out += literal::scan(stretch.name, stretch.seq, k);
    EXPECT_EQ(plain_run_finder(stretch), literal_out) << "the run-finder of this test disagrees with the literal scan";
  }

  if (file.literal_check) {
    std::string literal_out = prefix;
    for (const auto& r : records)
      for (int k = 2; k <= 4; ++k) literal_out += literal::scan(r.name, r.seq, k);
    literal_out += '\n';
    expect_same_text(literal_out, o.out, "literal scan");
  }
  return run_data;
}

// A clone without the shared folder beside it has nothing to check here:
// every case then skips itself, naming the folder it looked for, and ctest
// reports it as skipped.
class real_data : public testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = env("KALMOT_DATA_DIR");
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no real sequence files: the folder " << dir << " does not exist";
  }
};

const data_file NC_005816{"genbank/biopython_NC_005816.gb", format::genbank, 1, 9609, true};
const data_file cor6_6{"genbank/biopython_cor6_6.gb", format::genbank, 6, 2819, true};
const data_file NC_001284{"genbank/bioperl_NC_001284.gbk", format::genbank, 1, 366924, true};
const data_file ecoli{"genbank/ecoli_K12_MG1655_GCF_000005845.2.gbff.gz", format::genbank, 1, 4641652, false};
const data_file z83307{"fasta/emboss_z83307.fa", format::fasta, 1, 22253, true};
const data_file dbfa_1{"fasta/bioperl_dbfa_1.fa", format::fasta, 135, 58120, true};
const data_file plasmodium{"fasta/smalt_plasmodium_genome_1.fa.gz", format::fasta, 14, 23264425, false};
const data_file human_x{"fasta/smalt_human_hs37_chrX_70Mb.fa.gz", format::fasta, 1, 69999930, false};

// All these files are lowercase, so each has repeats to report.
void check_lowercase_file(const data_file& file) {
  checked_run r = check_file(file);
  EXPECT_GT(r.reported, 0u) << "no report line at all on a lowercase genome-scale or gene file";
}

TEST_F(real_data, biopython_NC_005816_gb) { check_lowercase_file(NC_005816); }
TEST_F(real_data, biopython_cor6_6_gb) { check_lowercase_file(cor6_6); }
TEST_F(real_data, bioperl_NC_001284_gbk) { check_lowercase_file(NC_001284); }
TEST_F(real_data, ecoli_K12_MG1655_GCF_000005845_2_gbff_gz) { check_lowercase_file(ecoli); }
TEST_F(real_data, emboss_z83307_fa) { check_lowercase_file(z83307); }
TEST_F(real_data, bioperl_dbfa_1_fa) { check_lowercase_file(dbfa_1); }
TEST_F(real_data, smalt_plasmodium_genome_1_fa_gz) { check_lowercase_file(plasmodium); }

// Motifs are lowercase and nothing folds case, so the uppercase segment as
// shipped yields only "hi" and the closing empty line.
TEST_F(real_data, smalt_human_hs37_chrX_70Mb_fa_gz) {
  checked_run r = check_file(human_x);
  for (const auto& rec : r.records)
    EXPECT_TRUE(std::none_of(rec.seq.begin(), rec.seq.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        << rec.name << " is not all uppercase";
  EXPECT_EQ(r.result.out, "hi\n\n");
}

TEST_F(real_data, smalt_human_hs37_chrX_70Mb_fa_gz_lowercased) {
  checked_run r = check_file(human_x, variant::lowercased);
  EXPECT_GT(r.reported, 0u);
}

// With --lenient every file runs to the end, and gives the report of its
// bases with A, C, G and T read as a, c, g and t: for the lowercase files
// the report they give without it.
TEST_F(real_data, lenient_biopython_NC_005816_gb) { check_file(NC_005816, variant::as_is, options::lenient); }
TEST_F(real_data, lenient_biopython_cor6_6_gb) { check_file(cor6_6, variant::as_is, options::lenient); }
TEST_F(real_data, lenient_bioperl_NC_001284_gbk) { check_file(NC_001284, variant::as_is, options::lenient); }
TEST_F(real_data, lenient_ecoli_K12_MG1655_GCF_000005845_2_gbff_gz) { check_file(ecoli, variant::as_is, options::lenient); }
TEST_F(real_data, lenient_emboss_z83307_fa) { check_file(z83307, variant::as_is, options::lenient); }
TEST_F(real_data, lenient_bioperl_dbfa_1_fa) { check_file(dbfa_1, variant::as_is, options::lenient); }
TEST_F(real_data, lenient_smalt_plasmodium_genome_1_fa_gz) { check_file(plasmodium, variant::as_is, options::lenient); }
TEST_F(real_data, lenient_smalt_human_hs37_chrX_70Mb_fa_gz) {
  checked_run r = check_file(human_x, variant::as_is, options::lenient);
  EXPECT_GT(r.reported, 0u) << "the uppercase segment still gives no report line";
}

// The uppercase segment with --ignore-case, straight from its gzip file,
// and its lowercased copy without it: one report.
TEST_F(real_data, ignore_case_smalt_human_hs37_chrX_70Mb_fa_gz) {
  const fs::path source = fs::path(env("KALMOT_DATA_DIR")) / human_x.path;
  temp_dir tmp;
  const fs::path lowered = tmp.path() / "lowercased.fa";
  write_file(lowered, lowercase_sequence_lines(gunzip_file(source)));
  outcome folded = run({env("KALMOT_BIN"), "--ignore-case", "-fasta", source.string()});
  outcome plain = run({env("KALMOT_BIN"), "-fasta", lowered.string()});
  EXPECT_TRUE(folded.exited && plain.exited);
  EXPECT_EQ(folded.status, 0);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(folded.err, "");
  EXPECT_EQ(plain.err, "");
  EXPECT_GT(plain.out.size(), 1000u) << "the lowercased copy gives (nearly) no report";
  expect_same_text(plain.out, folded.out, "lowercased copy's report");
}

// Sequencing reads cut from a real genome, with qualities, as FASTQ in every
// layout the reader takes (one line, sequence and quality over several
// lines, CRLF, quality lines that begin with '@' or '+'), plain and gzip:
// each read gives the rows of its sequence as a FASTA record, and no "hi".
TEST_F(real_data, fastq_reads_of_smalt_plasmodium_genome_1_fa_gz) {
  const fs::path source = fs::path(env("KALMOT_DATA_DIR")) / plasmodium.path;
  const std::vector<record> genome = parse_fasta(gunzip_file(source));
  ASSERT_EQ(genome.size(), plasmodium.records);
  std::vector<record> reads;
  std::string fastq, fasta;
  unsigned state = 12345;
  auto draw = [&](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (const record& chromosome : genome) {
    for (std::size_t at = 0; at + 300 <= chromosome.seq.size() && reads.size() < 40000; at += 150 + draw(400)) {
      const std::size_t length = 50 + draw(251);
      const std::string name = "read" + std::to_string(reads.size() + 1);
      reads.push_back({name, chromosome.seq.substr(at, length)});
      const std::string& seq = reads.back().seq;
      std::string quality;
      for (std::size_t i = 0; i < length; ++i) quality += static_cast<char>('!' + draw(94));
      const unsigned layout = static_cast<unsigned>(reads.size() % 4);
      if (layout == 3) quality[0] = reads.size() % 8 == 3 ? '@' : '+';
      const char* end = layout == 2 ? "\r\n" : "\n";
      fastq += "@" + name + " from=" + chromosome.name + ":" + std::to_string(at + 1) + end;
      if (layout == 1) {
        for (std::size_t i = 0; i < length; i += 60) fastq += seq.substr(i, 60) + end;
        fastq += "+" + name + end;
        for (std::size_t i = 0; i < length; i += 70) fastq += quality.substr(i, 70) + end;
      } else {
        fastq += seq + end + "+" + end + quality + end;
      }
      fasta += ">" + name + "\n" + seq + "\n";
    }
  }
  ASSERT_EQ(reads.size(), 40000u) << "reads cut from the genome";

  std::string expected;
  for (const record& r : reads) expected += plain_run_finder(r);
  expected += '\n';
  ASSERT_GT(expected.size(), 1000u) << "the reads hold (nearly) no repeats";

  temp_dir tmp;
  const fs::path plain = tmp.path() / "reads.fq", packed = tmp.path() / "reads.fq.gz", as_fasta = tmp.path() / "reads.fa";
  write_file(plain, fastq);
  write_file(packed, support::gzip_member(fastq));
  write_file(as_fasta, fasta);
  for (const fs::path& input : {plain, packed}) {
    const outcome o = run({env("KALMOT_BIN"), "-fastq", input.string()});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << input;
    EXPECT_EQ(o.err, "") << input;
    expect_same_text(expected, o.out, "plain run-finder on each read");
  }
  const outcome f = run({env("KALMOT_BIN"), "-fasta", as_fasta.string()});
  EXPECT_EQ(f.status, 0);
  expect_same_text("hi\n" + expected, f.out, "the reads as FASTA records");
}

}  // namespace

// The human segment is one record of 70 Mbases, scanned in pieces by the
// threads: every thread count writes the report of one thread, byte for
// byte, frame by frame and by locus, with every motif length.
TEST_F(real_data, threads_smalt_human_hs37_chrX_70Mb_fa_gz) {
  const std::string source = (fs::path(env("KALMOT_DATA_DIR")) / human_x.path).string();
  for (const char* loci : {"--min-copies=1=8,2=4,3=3,4=3,5=3,6=3", "--loci"}) {
    const outcome one = run({env("KALMOT_BIN"), "--ignore-case", loci, "--threads", "1", "-fasta", source});
    ASSERT_TRUE(one.exited);
    EXPECT_EQ(one.status, 0);
    EXPECT_GT(one.out.size(), 100000u) << loci << ": the segment gives (nearly) no report";
    for (const char* threads : {"2", "3", "8"}) {
      const outcome many = run({env("KALMOT_BIN"), "--ignore-case", loci, "--threads", threads, "-fasta", source});
      EXPECT_TRUE(many.exited);
      EXPECT_EQ(many.status, one.status) << loci << " at --threads " << threads;
      EXPECT_EQ(many.err, one.err) << loci << " at --threads " << threads;
      EXPECT_TRUE(many.out == one.out) << loci << " at --threads " << threads << ": the report differs";
    }
  }
}
