// The literal scans as the differential targets call them.
#ifndef KALMOT_FUZZ_LITERAL_REFERENCE_H
#define KALMOT_FUZZ_LITERAL_REFERENCE_H

#include <string>
#include <string_view>

namespace fuzz {

/// The report text of literal::scan for motif length k (at least least
/// copies: by default 4).
std::string literal_scan_text(std::string_view acc, std::string_view sq, int k, long least = 4);
/// The report text of literal::loci_text for the minimum copies least[k]
/// of each length k = 1 .. 6 (0: not scanned).
std::string literal_loci_text(std::string_view acc, std::string_view sq, const int (&least)[7]);
/// The same for the lengths 1 .. 100 and the fewest bases of a locus.
std::string literal_long_loci_text(std::string_view acc, std::string_view sq, const int (&least)[101], long min_length);
/// The rows of literal::compound_text in tsv, bed or gff3.
std::string literal_compound_text(std::string_view acc, std::string_view sq, const int (&least)[101], long d,
                                  const std::string& format);

}  // namespace fuzz

#endif
