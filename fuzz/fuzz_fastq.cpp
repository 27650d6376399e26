// The FASTQ reader on any bytes as its input file, under the options its last
// byte picks. A run that completes must also report exactly what the FASTA
// reader reports on the same reads written as FASTA records, which a plain
// split of the input into lines gives here.
#include <string>
#include <vector>

#include "bases.h"
#include "fuzz_support.h"

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::size_t n = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return lines;
}

// A line without its "\n" and then its '\r', as the reader tells an empty one.
bool blank(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line.empty();
}

// A quality line's bytes: "\r\n" and "\n" ends are not counted.
std::size_t quality_bytes(std::string_view line) {
  if (line.ends_with("\r\n")) return line.size() - 2;
  if (line.ends_with('\n')) return line.size() - 1;
  return line.size();
}

// The reads of a FASTQ text that the reader took whole, as FASTA: each header
// line with '>' for '@', then its sequence lines as they stand.
// Empty when the lines do not make whole reads, which a complete run rules out.
std::string as_fasta(std::string_view input, bool iupac, bool& whole) {
  const byte_table& cls = classes_of({false, iupac});
  const std::vector<std::string_view> lines = lines_of(input);
  std::string fasta;
  std::size_t i = 0;
  whole = false;
  while (i < lines.size()) {
    if (blank(lines[i])) {
      ++i;
      continue;
    }
    std::string_view header = lines[i++];
    fasta += '>';
    fasta += header.substr(1);
    if (!header.ends_with('\n')) fasta += '\n';
    std::size_t bases = 0;
    for (; i < lines.size() && lines[i][0] != '+'; ++i) {
      for (char c : lines[i]) bases += cls[static_cast<unsigned char>(c)] == kept;
      fasta += lines[i];
      if (!lines[i].ends_with('\n')) fasta += '\n';
    }
    if (i++ == lines.size()) return {};
    std::size_t have = 0;
    for (; have < bases && i < lines.size(); ++i) have += quality_bytes(lines[i]);
    if (have != bases) return {};
  }
  whole = true;
  return fasta;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const std::uint8_t options = size > 0 ? data[size - 1] : 0;
  fuzz::options_from_byte(options);
  const fuzz::run_result fastq = fuzz::run_reader(input_format::fastq, input);
  fuzz::check_result(fastq, input, false, false);
  if (!fastq.failed) {
    bool whole = false;
    const std::string fasta_text = as_fasta(input, (options & 2) != 0, whole);
    if (!whole) fuzz::mismatch("a complete FASTQ run on lines that make no whole reads", input, fastq.out, "");
    const fuzz::run_result fasta = fuzz::run_reader(input_format::fasta, fasta_text);
    if (fasta.failed || fasta.out != fastq.out) fuzz::mismatch("FASTQ and its FASTA twin", input, fastq.out, fasta.out + fasta.err);
  }
  return 0;
}
