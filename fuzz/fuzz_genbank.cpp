// The GenBank reader on any bytes as its input file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  fuzz::check_result(fuzz::run_reader(read_genbank, input), input, false, false);
  return 0;
}
