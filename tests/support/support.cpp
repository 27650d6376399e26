/*
 * Writes and parses report lines, captures what a callback prints, and makes or loads input bytes.
 * Parsing works by consumption: small helpers strip one field after another from the front of a
 * shared view, and the parser then calls the formatter to compare its result with the original
 * line. The other functions stand alone. Failure shows as an empty result or -1 where a caller can
 * go on, and as an abort in capture and deflated.
 */
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/mman.h>
#include <zlib.h>
#include <unistd.h>

namespace support {

namespace {

bool is_acgt(char c) { return c == 'a' || c == 'c' || c == 'g' || c == 't'; }

// The number after a run of one or more blanks.
bool padded_number(std::string_view& rest, long& value) {
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  const std::size_t first = i;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  // At least one blank and 1 to 15 digits are required; the cap keeps std::stol from throwing on
  // an overlong number. On failure neither rest nor value has changed.
  if (first == 0 || i == first || i - first > 15) return false;
  value = std::stol(std::string(rest.substr(first, i - first)));
  rest.remove_prefix(i);
  return true;
}

bool literal(std::string_view& rest, std::string_view text) {
  if (!rest.starts_with(text)) return false;
  rest.remove_prefix(text.size());
  return true;
}

}  // namespace

std::string format_report_line(const report_line& r) {
  const std::size_t k = r.motif.size();
  char fields[160];
  // The name stays out of the fixed buffer, so its length is unlimited. Start 12, end 19, motif ac
  // and 4 copies give " Start:      12 End:      19 <<ac>> repeated   4 times."
  std::snprintf(fields, sizeof fields, " Start: %7ld End: %7ld %s%s%s repeated %3ld times.", r.start, r.end,
                std::string(k, '<').c_str(), r.motif.c_str(), std::string(k, '>').c_str(), r.copies);
  return "Accession: " + r.name + fields;
}

std::optional<report_line> parse_report_line(std::string_view line) {
  constexpr std::string_view head = "Accession: ";
  if (!line.starts_with(head)) return std::nullopt;
  // The name holds no blank, so the last " Start:" begins the fields.
  const std::size_t at = line.rfind(" Start:");
  // In "Accession: Start:" the match is at 10, on the head's own blank, and the name's length at -
  // 11 would wrap around. An empty name matches at 11 and passes.
  if (at == std::string_view::npos || at < head.size()) return std::nullopt;
  report_line r;
  r.name = std::string(line.substr(head.size(), at - head.size()));
  if (r.name.find(' ') != std::string::npos) return std::nullopt;
  std::string_view rest = line.substr(at);
  if (!literal(rest, " Start:") || !padded_number(rest, r.start) || !literal(rest, " End:") ||
      !padded_number(rest, r.end) || !literal(rest, " "))
    return std::nullopt;
  std::size_t open = 0;
  while (open < rest.size() && rest[open] == '<') ++open;
  // The size check keeps the substr calls below in range. For "<<ac>>", open is 2: motif at 2,
  // closing brackets at 4, 6 characters consumed.
  if (open < 1 || open > 6 || rest.size() < 3 * open) return std::nullopt;
  r.motif = std::string(rest.substr(open, open));
  for (char c : r.motif)
    if (!is_acgt(c)) return std::nullopt;
  if (rest.substr(2 * open, open) != std::string(open, '>')) return std::nullopt;
  rest.remove_prefix(3 * open);
  if (!literal(rest, " repeated") || !padded_number(rest, r.copies) || rest != " times.") return std::nullopt;
  // The steps above accept any number of blanks and leading zeros; formatting again rejects
  // whatever differs from the fixed widths.
  if (format_report_line(r) != line) return std::nullopt;
  return r;
}

std::string capture(const std::function<void(std::FILE*)>& write) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  if (!out) std::abort();
  write(out);
  // Closing flushes the stream and settles buf and size, so it must come before they are read.
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

int memory_file(std::string_view bytes) {
  int fd = memfd_create("input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, or the loop might never end.
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string deflated(std::string_view text, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  // The single Z_FINISH call must fit all its output, hence the bound.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string random_run_sequence(std::mt19937_64& rng, std::size_t length, std::initializer_list<const char*> motifs) {
  const std::vector<const char*> m(motifs);
  // The embedded NULs count as letters: sizeof sees past them, and the - 1 below drops only the
  // terminator.
  static const char letters[] = "acgtacgtacgtnNAr\0\0nnnn";
  std::string s;
  while (s.size() < length) {
    std::uint64_t r = rng();
    if (r % 3 == 0) {
      const char* motif = m[(r >> 8) % m.size()];
      for (std::uint64_t copies = (r >> 16) % 9; copies > 0; --copies) s += motif;
    } else {
      s += letters[(r >> 8) % (sizeof letters - 1)];
    }
  }
  s.resize(length);
  return s;
}

std::string real_bases(const std::string& name, std::size_t most) {
  const char* dir = std::getenv("KALMOT_DATA_DIR");
  if (!dir) return {};
  std::ifstream in(std::string(dir) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string bases;
  bool genbank = name.find("genbank/") == 0, in_sequence = !genbank;
  for (std::string line; std::getline(text, line) && bases.size() < most;) {
    if (genbank) {
      if (line.rfind("ORIGIN", 0) == 0) in_sequence = true;
      if (line.rfind("//", 0) == 0) in_sequence = false;
      // The ORIGIN line is skipped itself, since its letters would pass for bases.
      if (!in_sequence || line.rfind("ORIGIN", 0) == 0) continue;
    } else if (!line.empty() && line[0] == '>') {
      continue;
    }
    for (char c : line)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) bases += static_cast<char>(c | 0x20);
  }
  // The last line read may overshoot most.
  bases.resize(std::min(bases.size(), most));
  return bases;
}

}  // namespace support
