// A whole run of the program. The first byte chooses the format (byte % 3:
// GenBank, normal, FASTA), whether the rest is also given gzip-compressed
// ((byte / 3) % 2) and whether it is also given in short reads, as a pipe
// delivers it ((byte / 6) % 2; compressed, when both are chosen); the rest
// is the input file; its last byte picks the options for genome files (see
// fuzz_support.h). Every other delivery must give exactly what the plain
// file gives, error line included.
#include "decompress.h"
#include "fuzz_support.h"

namespace {

// No read is cut short by the room left in the reader's buffers below this.
constexpr std::size_t short_reads_up_to = 64 * 1024;

void same_as_plain(const fuzz::run_result& plain, const fuzz::run_result& other, const char* how,
                   std::string_view input) {
  if (other.failed != plain.failed || other.err != plain.err) fuzz::mismatch(how, input, plain.err, other.err);
  if (other.out != plain.out) fuzz::mismatch(how, input, plain.out, other.out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned format = data[0] % 3;
  const bool also_gzip = (data[0] / 3) % 2 == 1;
  const bool also_short_reads = (data[0] / 6) % 2 == 1;
  const bool fasta = format == 2;
  const std::string_view input = fuzz::as_text(data + 1, size - 1);
  fuzz::options_from_byte(data[size - 1]);

  const fuzz::run_result plain = fuzz::run_program(fuzz::formats[format], input);
  fuzz::check_result(plain, input, true, fasta);

  // Input that is itself compressed (or refused) is read decompressed once,
  // so wrapping it in gzip changes what the reader sees.
  const bool gzip = also_gzip && sniff_packing(reinterpret_cast<const unsigned char*>(input.data()),
                                               input.size()).kind == packing::plain;
  std::string gz;
  if (gzip) {
    // Two members, cut where the second byte says, so that the reader also
    // goes from one member into the next.
    const std::size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) * input.size() / 256;
    gz = fuzz::gzip_members(input, cut);
    same_as_plain(plain, fuzz::run_program(fuzz::formats[format], gz), "the gzip input", input);
  }
  if (also_short_reads && size <= short_reads_up_to) {
    const std::string_view given = gzip ? std::string_view(gz) : input;
    same_as_plain(plain, fuzz::run_program(fuzz::formats[format], given, fuzz::delivery::short_reads),
                  gzip ? "the gzip input in short reads" : "the input in short reads", input);
  }
  return 0;
}
