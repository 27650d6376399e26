// What the tests and the fuzz targets share: the report line as a record
// (written and read back byte for byte), text caught from a stream, and
// input bytes served through a real descriptor.
#ifndef KALMOT_TEST_SUPPORT_H
#define KALMOT_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <random>
#include <optional>
#include <string>
#include <string_view>

namespace support {

/// One report line: "Accession: NAME Start: %7d End: %7d <<ac>> repeated %3d times."
struct report_line {
  std::string name;
  long start = 0;
  long end = 0;
  std::string motif;
  long copies = 0;
};

/// The line's text, without its newline.
std::string format_report_line(const report_line& r);
/// Reads a line (without its newline) back: the name is one token with no
/// blank, possibly empty; the motif is 1 to 6 of a, c, g, t between as many
/// angle brackets on each side. Only a line that format_report_line would
/// write byte for byte is read, which pins the field widths.
std::optional<report_line> parse_report_line(std::string_view line);

/// The bases of the first records of a FASTA or GenBank file under
/// KALMOT_DATA_DIR (name relative to it), lowercased (as --ignore-case
/// reads them), at most most of them; empty without the folder.
std::string real_bases(const std::string& name, std::size_t most);

/// What write puts on a stream, as text.
std::string capture(const std::function<void(std::FILE*)>& write);

/// A memory file holding bytes, positioned at its start: the reader gets an
/// ordinary descriptor, and the input may be larger than a pipe holds.
/// Returns -1 when the file cannot be made.
int memory_file(std::string_view bytes);

/// text deflated by zlib with the given window bits: 16 + 15 makes a gzip
/// member, -15 a raw deflate stream.
std::string deflated(std::string_view text, int window_bits);
inline std::string gzip_member(std::string_view text) { return deflated(text, 16 + 15); }

/// A sequence of length bytes rich in short runs: copies of the given
/// motifs between letters that break runs, among them n, N, A, r and NUL,
/// which repeat as well as bases do and must never form a run.
std::string random_run_sequence(std::mt19937_64& rng, std::size_t length, std::initializer_list<const char*> motifs);

}  // namespace support

#endif
