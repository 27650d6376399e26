// Compound repeats against the literal transcription of their definition in
// tests/literal_compound.h, in each format. Byte 0: D (0 to 255, times 4
// when bit 7 of byte 1 is set); byte 1: the format (bits 0-1: tsv, bed,
// gff3), raw bytes or mostly bases (bit 2), long motifs too (bit 3); byte
// 2: the copies of every length (2 + its low two bits). The rest, at most
// 1 KiB, is the sequence.
#include <cstdio>
#include <string>

#include "compound.h"
#include "fuzz_support.h"
#include "literal_reference.h"
#include "support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size - 3 > 1024) return 0;
  const int d = data[0] * ((data[1] & 128u) != 0 ? 4 : 1);
  static const char* const names[] = {"tsv", "bed", "gff3", "tsv"};
  static const output_format formats[] = {output_format::tsv, output_format::bed, output_format::gff3,
                                          output_format::tsv};
  const unsigned f = data[1] & 3u;
  const std::string sq = (data[1] & 4u) != 0 ? fuzz::mostly_bases(fuzz::as_text(data + 3, size - 3))
                                             : std::string(fuzz::as_text(data + 3, size - 3));
  int least[longest_locus_motif + 1] = {};
  const int longest = (data[1] & 8u) != 0 ? 30 : longest_motif;
  for (int k = 1; k <= longest; ++k) least[k] = 2 + (data[2] & 3);

  compound_settings s;
  s.loci.loci = true;
  for (int k = 1; k <= longest_motif; ++k) s.loci.min_copies[k] = least[k];
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) s.loci.long_min_copies[k] = least[k];
  s.distance = d;
  const std::string fast = support::capture([&](std::FILE* out) {
    const std::unique_ptr<group_writer> w = make_group_writer(formats[f], out);
    const record r{"X", sq};
    w->begin_record(r);
    scan_compound(r, s, *w);
    w->end_record();
  });
  const std::string expected = fuzz::literal_compound_text("X", sq, least, d, names[f]);
  if (fast != expected) fuzz::mismatch("scan_compound against the literal groups", sq, expected, fast);
  return 0;
}
