// The literal, table-walking scan as the differential target calls it.
#ifndef KALMOT_FUZZ_LITERAL_REFERENCE_H
#define KALMOT_FUZZ_LITERAL_REFERENCE_H

#include <string>
#include <string_view>

namespace fuzz {

/// The report text of literal::scan for motif length k.
std::string literal_scan_text(std::string_view acc, std::string_view sq, int k);

}  // namespace fuzz

#endif
