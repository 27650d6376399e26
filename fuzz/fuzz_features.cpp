// The locus context on any bytes: as the lines of a GenBank FEATURES table,
// or as a GFF3 or GTF annotation file (read as the program reads one, so
// compressed ones too). Byte 0 chooses which (bit 0); byte 1 the pieces the
// table's lines come in (byte bytes; 0: as the GenBank reader hands them
// out); byte 2 the record's length, 64 (1 + byte) bases. The rest, at most
// 64 KiB, is the text.
//
// A table read through the reader's shortcuts must be the table read the
// long way, piece by piece. For loci drawn at and around every
// feature's ends, the index must place each as a walk over every feature
// does: the kinds of the features with a part holding a base of the locus,
// "intron" when the locus lies in a gap of a joined CDS or mRNA none of
// whose parts holds a base of it, and the name of the first such feature
// (in file order) that has one.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotation.h"
#include "fatal.h"
#include "fuzz_support.h"
#include "instream.h"
#include "locus_context.h"
#include "support/feature_text.h"
#include "support/support.h"

namespace {

// The locus [start, end), 0-based, placed by looking at every feature.
std::string walked(const feature_list& list, std::uint64_t start, std::uint64_t end) {
  const std::uint64_t first = start + 1, last = end;
  unsigned types = 0;
  bool intron = false;
  std::string_view gene;
  bool named = false;
  std::vector<feature_part> gaps;
  for (const feature& f : list.items) {
    bool holds = false;
    for (const feature_part& p : list.parts_of(f)) holds = holds || (p.first <= last && first <= p.last);
    if (holds) {
      types |= 1u << static_cast<unsigned>(f.type);
      if (!named && f.name_size != 0) {
        gene = list.name_of(f);
        named = true;
      }
      continue;
    }
    if (f.type != feature_type::CDS && f.type != feature_type::mRNA) continue;
    gaps.clear();
    feature_gaps(list.parts_of(f), f.joined, gaps);
    for (const feature_part& g : gaps) intron = intron || (g.first <= first && last <= g.last);
  }
  return support::placement_text(types, intron, gene);
}

std::string indexed(const feature_index& index, std::uint64_t start, std::uint64_t end) {
  const feature_index::placement p = index.place(start, end);
  return support::placement_text(p.types, p.intron, p.gene);
}

// Loci from base to base among the ends of the first features' parts and
// the bases beside them, within the record.
void check_placements(const feature_list& list, std::uint64_t bases, std::string_view input) {
  const feature_index index(list, bases);
  std::vector<std::uint64_t> edges;
  for (std::size_t i = 0; i < list.parts.size() && edges.size() < 48; ++i) {
    const feature_part& p = list.parts[i];
    for (std::uint64_t e : {p.first - 1, p.first, p.last, p.last + 1})
      if (e >= 1 && e <= bases) edges.push_back(e);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (std::size_t a = 0; a < edges.size(); ++a)
    for (std::size_t b = a; b < edges.size() && b < a + 6; ++b) {
      const std::uint64_t start = edges[a] - 1, end = edges[b];
      const std::string want = walked(list, start, end), got = indexed(index, start, end);
      if (got != want) fuzz::mismatch("placement", input, got, want);
    }
}

void check_table(std::string_view text, std::size_t piece, std::uint64_t bases, std::string_view input) {
  static feature_table_reader quick, plain;
  quick.clear();
  plain.clear();
  quick.expect_bases(static_cast<long>(bases));
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string line = std::string(text.substr(at, end - at)) + (nl == std::string_view::npos ? "\n" : "");
    for (std::size_t p = 0; p < line.size(); p += piece) {
      quick.line(std::string_view(line).substr(p, piece));
      plain.plain_line(std::string_view(line).substr(p, piece));
    }
    at = end;
  }
  const feature_list& want = plain.finish();
  const feature_list& got = quick.finish();
  const std::string got_text = support::list_text(got), want_text = support::list_text(want);
  if (got_text != want_text) fuzz::mismatch("table", input, got_text, want_text);
  check_placements(want, bases, input);
}

void check_annotation(std::string_view text, std::uint64_t bases, std::string_view input) {
  const int fd = support::memory_file(text);
  if (fd < 0) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    const auto by_name = read_annotation(path.c_str(), 1);
    for (const auto& [name, list] : by_name) check_placements(list, bases, input);
  } catch (const fatal_error&) {
    // A line that is no GFF3 or GTF line ends the run: what the program does.
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size - 3 > (std::size_t{64} << 10)) return 0;
  const std::string_view text = fuzz::as_text(data + 3, size - 3);
  const std::string_view input = fuzz::as_text(data, size);
  const std::uint64_t bases = 64 * (1 + std::uint64_t{data[2]});
  if (data[0] & 1u) {
    check_annotation(text, bases, input);
    return 0;
  }
  const std::size_t piece = data[1] == 0 ? longest_genbank_line : data[1];
  check_table(text, piece, bases, input);
  return 0;
}
