// The fuzz targets' shared half: the run of one reader on bytes in memory,
// with the program's run loop around it.
#include "fuzz_support.h"

#include <optional>
#include <string>

#include "fatal.h"
#include "instream.h"
#include "repeat_scan.h"
#include "support/support.h"
#include "text_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

[[noreturn]] void harness_failure(const char* what) {
  std::perror(what);
  std::abort();
}

// A memory file rather than a pipe: the input may be larger than a pipe
// holds, and the reader still gets an ordinary descriptor to read(2).
int memory_file(std::string_view bytes) {
  int fd = support::memory_file(bytes);
  if (fd < 0) harness_failure("memory file");
  return fd;
}

// A descriptor whose reads return the bytes in pieces: each piece is one
// packet of a sequenced-packet socket, and a read returns at most one
// packet. Up to 63 cuts, at places drawn from the bytes themselves so that
// an input always replays the same way; no piece is empty, since an empty
// read would be the end of input.
int packet_stream(std::string_view bytes) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) harness_failure("socketpair");
  // Every packet waits in the socket until the reader takes it.
  const int room = 1 << 20;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  std::uint32_t state = 2166136261u;
  for (char c : bytes) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<std::size_t> cuts;
  if (bytes.size() > 1) {
    const std::size_t wanted = std::min<std::size_t>(next() % 64, bytes.size() - 1);
    for (std::size_t i = 0; i < wanted; ++i) cuts.push_back(1 + next() % (bytes.size() - 1));
  }
  cuts.push_back(bytes.size());
  std::sort(cuts.begin(), cuts.end());
  std::size_t from = 0;
  for (std::size_t to : cuts) {
    if (to == from) continue;
    if (::send(ends[1], bytes.data() + from, to - from, MSG_DONTWAIT) != static_cast<ssize_t>(to - from))
      harness_failure("send");
    from = to;
  }
  ::close(ends[1]);
  return ends[0];
}

// Both standard streams go to memory for the length of one run: the report
// lines become checkable, and the error line of every failing input does
// not flood the fuzzer's log. libFuzzer and the sanitizers keep writing to
// the real standard error (they hold their own handle or write to fd 2).
class output_capture {
 public:
  output_capture() {
    out_ = open_memstream(&out_buf_, &out_size_);
    err_ = open_memstream(&err_buf_, &err_size_);
    if (!out_ || !err_) harness_failure("open_memstream");
    saved_out_ = stdout;
    saved_err_ = stderr;
    stdout = out_;
    stderr = err_;
  }
  output_capture(const output_capture&) = delete;
  output_capture& operator=(const output_capture&) = delete;

  void finish(fuzz::run_result& r) {
    stdout = saved_out_;
    stderr = saved_err_;
    std::fclose(out_);
    std::fclose(err_);
    r.out.assign(out_buf_, out_size_);
    r.err.assign(err_buf_, err_size_);
    std::free(out_buf_);
    std::free(err_buf_);
  }

 private:
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  std::FILE* saved_out_ = nullptr;
  std::FILE* saved_err_ = nullptr;
  char* out_buf_ = nullptr;
  char* err_buf_ = nullptr;
  std::size_t out_size_ = 0;
  std::size_t err_size_ = 0;
};

// The reading options of the runs, from the target's options byte.
read_settings settings;

fuzz::run_result run(input_format format, bool whole_program, int fd, unsigned threads) {
  fuzz::run_result r;
  bool fd_handed_over = false;
  instream* in = nullptr;
  output_capture capture;
  try {
    if (whole_program && format == input_format::fasta) std::fputs("hi\n", stdout);
    in = open_stream(fd, "fuzz", threads);
    fd_handed_over = true;
    text_writer writer(stdout);
    row_sink rows(writer);
    const std::unique_ptr<record_reader> reader = make_reader(format, in, settings);
    for (record rec; reader->next(rec);) {
      writer.begin_record(rec);
      scan_record(rec, scan_settings{}, rows);
      writer.end_record();
    }
    if (whole_program) {
      close_stream(in);
      in = nullptr;
      writer.end_run();
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal("Cannot write to standard output");
    }
  } catch (const fatal_error& e) {
    write_error_line(e);
    r.failed = true;
  }
  capture.finish(r);
  if (in) close_stream(in);
  // A stream that failed while being opened may or may not have closed its
  // descriptor; nothing else runs in between that could have reused it.
  else if (!fd_handed_over && ::fcntl(fd, F_GETFD) != -1) ::close(fd);
  return r;
}

// A well-formed line of the default scan: a motif of 2 to 4 letters (one
// repeated letter only for two), at least four copies whose positions add
// up.
bool is_report_line(std::string_view line) {
  const std::optional<support::report_line> r = support::parse_report_line(line);
  if (!r) return false;
  const std::string& m = r->motif;
  const long k = static_cast<long>(m.size());
  if (k < 2 || k > 4 || (k != 2 && m.find_first_not_of(m[0]) == std::string::npos)) return false;
  return r->copies >= 4 && r->start >= 1 && r->end - r->start + 1 == k * r->copies;
}

[[noreturn]] void bad_result(const char* why, std::string_view input, const fuzz::run_result& r) {
  std::fprintf(stderr, "BAD RESULT: %s (input of %zu bytes, %s)\n--- stdout:\n%.*s\n--- stderr:\n%.*s\n", why,
               input.size(), r.failed ? "failed" : "completed", static_cast<int>(r.out.size()), r.out.data(),
               static_cast<int>(r.err.size()), r.err.data());
  std::abort();
}

}  // namespace

namespace fuzz {

void options_from_byte(std::uint8_t byte) {
  settings = {{(byte & 1) != 0, (byte & 2) != 0}, (byte & 4) != 0, (byte & 8) != 0};
}

void check_result(const run_result& r, std::string_view input, bool whole_program, bool fasta) {
  if (r.failed) {
    const std::string_view err = r.err;
    if (!err.starts_with("\nERROR: ") || !err.ends_with('\n') || std::count(err.begin(), err.end(), '\n') != 2)
      bad_result("the error is not one line in the program's format", input, r);
  } else if (!r.err.empty()) {
    bad_result("a complete run wrote to standard error", input, r);
  }
  std::string_view out = r.out;
  if (whole_program && fasta && !out.starts_with("hi\n")) bad_result("FASTA output does not start with hi", input, r);
  if (whole_program && fasta) out.remove_prefix(3);
  if (whole_program && !r.failed) {
    if (!out.ends_with('\n')) bad_result("no closing empty line", input, r);
    out.remove_suffix(1);
  }
  while (!out.empty()) {
    const std::size_t nl = out.find('\n');
    if (nl == std::string_view::npos) bad_result("standard output ends inside a line", input, r);
    if (!is_report_line(out.substr(0, nl))) bad_result("a line on standard output is no report line", input, r);
    out.remove_prefix(nl + 1);
  }
}

run_result run_reader(input_format format, std::string_view bytes) {
  return run(format, false, memory_file(bytes), 0);
}

run_result run_program(input_format format, std::string_view bytes, delivery how, unsigned threads) {
  return run(format, true, how == delivery::whole ? memory_file(bytes) : packet_stream(bytes), threads);
}

std::string gzip_members(std::string_view bytes, std::size_t cut) {
  if (cut > bytes.size()) cut = bytes.size();
  std::string gz;
  for (std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
    z_stream z{};
    // 16 + MAX_WBITS: a gzip wrapper, as a compressed input file has.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      harness_failure("deflateInit2");
    std::string member(deflateBound(&z, static_cast<uLong>(piece.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    z.next_out = reinterpret_cast<Bytef*>(member.data());
    z.avail_out = static_cast<uInt>(member.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) harness_failure("deflate");
    member.resize(z.total_out);
    deflateEnd(&z);
    gz += member;
  }
  return gz;
}

[[noreturn]] void mismatch(const char* what, std::string_view input, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "MISMATCH: %s (input of %zu bytes)\n--- first:\n%.*s\n--- second:\n%.*s\n", what, input.size(),
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace fuzz

// Report lines written outside a captured run still must not reach the
// fuzzer's terminal.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) harness_failure("freopen");
  return 0;
}
