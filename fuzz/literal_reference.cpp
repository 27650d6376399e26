// The literal scan, built apart from the fuzz targets: run.sh compiles this
// file optimized and without coverage or sanitizer instrumentation, since it
// is only the reference and its table walk would otherwise take nearly all
// of the fuzzing time.
#include "literal_reference.h"

#include "literal_compound.h"
#include "literal_loci.h"
#include "literal_scan.h"

namespace fuzz {

std::string literal_scan_text(std::string_view acc, std::string_view sq, int k, long least) {
  return literal::scan(acc, sq, k, least);
}

std::string literal_loci_text(std::string_view acc, std::string_view sq, const int (&least)[7]) {
  return literal::loci_text(acc, sq, least);
}

std::string literal_long_loci_text(std::string_view acc, std::string_view sq, const int (&least)[101], long min_length) {
  return literal::loci_text(acc, sq, least, min_length);
}

std::string literal_compound_text(std::string_view acc, std::string_view sq, const int (&least)[101], long d,
                                  const std::string& format) {
  return literal::compound_text(acc, sq, least, d, format);
}

}  // namespace fuzz
