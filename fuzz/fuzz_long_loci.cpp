// The loci of motifs of 1 to 100 letters, with --min-length and a small
// bound on the loci that wait, against the literal transcription of the
// locus definition in tests/literal_loci.h, through the vector and the
// portable masks. Byte 0: which lengths (bits 0-1: all of 1-100, 7-100
// only, those of bytes 4 to 16 as a bit set, or 1-6 with a few long ones),
// bit 2: raw bytes or mostly bases, bits 3-7: the bound on waiting loci
// (0: none beyond the default); byte 1: the copies (2 to 5, two bits per
// group of 25 lengths); byte 2: --min-length (0 to 40); byte 3: a motif
// length for a planted repeat. The rest, at most 1 KiB, is the sequence,
// with the repeat of byte 3 planted in it when byte 3 is not 0.
#include <string>

#include "fuzz_support.h"
#include "literal_reference.h"
#include "repeat_scan.h"
#include "support/scan_text.h"
#include "test_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t head = 17;
  if (size < head || size - head > 1024) return 0;
  int least[longest_locus_motif + 1] = {};
  const unsigned which = data[0] & 3u;
  for (int k = 1; k <= longest_locus_motif; ++k) {
    bool on = false;
    switch (which) {
      case 0: on = true; break;
      case 1: on = k > longest_motif; break;
      case 2: on = (data[4 + (k - 1) / 8] >> ((k - 1) % 8)) & 1u; break;
      default: on = k <= longest_motif || k % 13 == 0;
    }
    if (on) least[k] = 2 + static_cast<int>((data[1] >> (2 * ((k - 1) / 25))) & 3u);
  }
  const long min_length = data[2] % 41;
  std::string sq = (data[0] & 4u) != 0 ? fuzz::mostly_bases(fuzz::as_text(data + head, size - head))
                                       : std::string(fuzz::as_text(data + head, size - head));
  if (data[3] != 0 && !sq.empty()) {
    // A repeat of a long motif, made of the sequence's own first bytes.
    const std::size_t k = 1 + data[3] % longest_locus_motif;
    std::string motif = fuzz::mostly_bases(sq.substr(0, k));
    std::string planted;
    for (int c = 0; c < 3 + data[3] % 3; ++c) planted += motif;
    sq.insert(sq.size() / 2, planted);
  }

  scan_settings s;
  s.loci = true;
  for (int k = 1; k <= longest_motif; ++k) s.min_copies[k] = least[k];
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) s.long_min_copies[k] = least[k];
  require_min_length(s, min_length);
  if ((data[0] >> 3) != 0) s.loci_waiting_most = data[0] >> 3;

  const std::string expected = fuzz::literal_long_loci_text("X", sq, least, min_length);
  const std::string fast = support::scan_text(scan_record, "X", sq, s);
  if (fast != expected) fuzz::mismatch("scan_record against the literal loci", sq, expected, fast);
  const std::string portable = support::scan_text(scan_record_portable, "X", sq, s);
  if (portable != expected) fuzz::mismatch("scan_record_portable against the literal loci", sq, expected, portable);
  return 0;
}
