// The GenBank reader on any bytes as its input file, under the options its
// last byte picks.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  fuzz::options_from_byte(size > 0 ? data[size - 1] : 0);
  fuzz::check_result(fuzz::run_reader(input_format::genbank, input), input, false, false);
  return 0;
}
