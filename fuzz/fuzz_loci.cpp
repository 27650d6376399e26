// Every choice of motif lengths and minimum copies: the locus scan must
// write exactly the loci of the literal transcription of their definition
// in tests/literal_loci.h, and the frame-by-frame scan exactly what the
// literal table walk writes for each length chosen, both through the vector
// and the portable period masks. Byte 0 chooses the lengths (bits 0 to 5
// for k = 1 to 6; none: the default lengths and copies), whether the rest
// is taken as raw bytes or mapped onto mostly lowercase bases (bit 6) and
// what is compared (bit 7: loci, else frame by frame); bytes 1 and 2 give
// the copies, two bits per length from k = 1: 2 to 5. The rest, at most
// 2 KiB, is the sequence; frame by frame with k = 5 or 6 only its first
// 256 bytes, since the literal walk of their 1024 and 4096 motifs at every
// window would take most of the time.
#include <string>

#include "fuzz_support.h"
#include "literal_reference.h"
#include "support/scan_text.h"
#include "test_hooks.h"

namespace {

constexpr std::size_t longest = 2048;
constexpr std::size_t longest_long_motifs = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size - 3 > longest) return 0;
  const unsigned lengths = data[0] & 63u, copies = data[1] | static_cast<unsigned>(data[2]) << 8;
  const bool loci = (data[0] & 128u) != 0;
  const std::string_view raw = fuzz::as_text(data + 3, size - 3);
  std::string sq = (data[0] & 64u) != 0 ? fuzz::mostly_bases(raw) : std::string(raw);

  scan_settings settings;
  settings.loci = loci;
  if (lengths != 0)
    for (int k = 1; k <= longest_motif; ++k)
      settings.min_copies[k] = (lengths >> (k - 1)) & 1u ? 2 + static_cast<int>((copies >> (2 * (k - 1))) & 3u) : 0;

  if (!loci && (settings.min_copies[5] > 0 || settings.min_copies[6] > 0) && sq.size() > longest_long_motifs)
    sq.resize(longest_long_motifs);
  std::string expected;
  if (loci) {
    expected = fuzz::literal_loci_text("X", sq, settings.min_copies);
  } else {
    for (int k = 1; k <= longest_motif; ++k)
      if (settings.min_copies[k] > 0) expected += fuzz::literal_scan_text("X", sq, k, settings.min_copies[k]);
  }
  const std::string fast = support::scan_text(scan_record, "X", sq, settings);
  if (fast != expected) fuzz::mismatch("scan_record against the literal reference", sq, expected, fast);
  const std::string portable = support::scan_text(scan_record_portable, "X", sq, settings);
  if (portable != expected) fuzz::mismatch("scan_record_portable against the literal reference", sq, expected, portable);
  return 0;
}
