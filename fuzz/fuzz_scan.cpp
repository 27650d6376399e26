// The fast repeat scans and their portable paths must write exactly what
// the literal table-walking scan writes, for any sequence. The first byte
// chooses what is compared (byte % 4: motif length 2, 3 or 4 alone, or 3
// for all three lengths in one pass, as the program runs it) and how the rest is read ((byte / 4) % 2): as raw
// bytes, NUL and all, or mapped onto mostly lowercase bases so that
// repeats, and runs that meet and break, are common.
#include <string>

#include "fuzz_support.h"
#include "literal_reference.h"
#include "support/scan_text.h"
#include "test_hooks.h"

namespace {

// The literal scan walks its whole table at nearly every window, so a long
// input costs milliseconds; 2 KiB still spans 32 blocks of the fast scan.
constexpr std::size_t longest = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size - 1 > longest) return 0;
  const int choice = data[0] % 4;
  const std::string_view raw = fuzz::as_text(data + 1, size - 1);
  const std::string sq = (data[0] / 4) % 2 == 1 ? fuzz::mostly_bases(raw) : std::string(raw);

  if (choice < 3) {
    const int k = 2 + choice;
    const std::string expected = fuzz::literal_scan_text("X", sq, k);
    const std::string fast = support::scan_text(scan_record, "X", sq, k);
    if (fast != expected) fuzz::mismatch("one length against the literal scan", sq, expected, fast);
    const std::string portable = support::scan_text(scan_record_portable, "X", sq, k);
    if (portable != expected) fuzz::mismatch("one length, portable, against the literal scan", sq, expected, portable);
    return 0;
  }
  const std::string expected =
      fuzz::literal_scan_text("X", sq, 2) + fuzz::literal_scan_text("X", sq, 3) + fuzz::literal_scan_text("X", sq, 4);
  const std::string fast = support::scan_all_text(scan_record, "X", sq);
  if (fast != expected) fuzz::mismatch("the default scan against the literal scans", sq, expected, fast);
  const std::string portable = support::scan_all_text(scan_record_portable, "X", sq);
  if (portable != expected) fuzz::mismatch("the default scan, portable, against the literal scans", sq, expected, portable);
  return 0;
}
