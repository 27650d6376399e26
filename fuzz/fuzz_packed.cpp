// Compressed input against plain. The first byte chooses the format (byte
// % 3: GenBank, normal, FASTA) and the compression ((byte / 3) % 6: gzip,
// BGZF, zstd, xz, bzip2, or none), the second how the text is cut into
// members, blocks, frames or streams; the rest is the input file. The text
// compressed must give exactly what the plain file gives, error line
// included, at one, two and eight threads. Input that itself opens a
// compressed format (and the "none" choice) is given as it is, at those
// thread counts, which must all agree: corrupt streams reach every
// decoder that way.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <vector>

#include "decompress.h"
#include "fuzz_support.h"

namespace {

constexpr unsigned thread_counts[] = {1, 2, 8};

[[noreturn]] void packing_failed(const char* what) {
  std::fprintf(stderr, "packing failed: %s\n", what);
  std::abort();
}

std::string deflated(std::string_view text, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) packing_failed("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) packing_failed("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void put_le(std::string& s, unsigned long v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string gzip_member(std::string_view text) { return deflated(text, 16 + MAX_WBITS); }

std::string bgzf_block(std::string_view text) {
  const std::string cdata = deflated(text, -15);
  std::string b("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0", 16);
  put_le(b, 16 + 2 + cdata.size() + 8 - 1, 2);
  b += cdata;
  put_le(b, crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())), 4);
  put_le(b, text.size(), 4);
  return b;
}

std::string zstd_frame(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1);
  if (ZSTD_isError(n)) packing_failed("ZSTD_compress");
  out.resize(n);
  return out;
}

std::string xz_stream(std::string_view text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                              text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    packing_failed("lzma_easy_buffer_encode");
  out.resize(pos);
  return out;
}

std::string bzip2_stream(std::string_view text) {
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  unsigned n = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()), 1,
                               0, 0) != BZ_OK)
    packing_failed("BZ2_bzBuffToBuffCompress");
  out.resize(n);
  return out;
}

using packer = std::string (*)(std::string_view);
constexpr packer packers[] = {gzip_member, bgzf_block, zstd_frame, xz_stream, bzip2_stream};
constexpr const char* packer_names[] = {"gzip", "BGZF", "zstd", "xz", "bzip2"};

// Pieces of 1 to 64 * (cut_byte + 1) bytes, so that members and blocks end
// at many places in the text, lines included.
std::string packed_pieces(std::string_view text, packer pack, unsigned cut_byte) {
  std::string out = text.empty() ? pack(text) : std::string();
  std::uint32_t state = 2166136261u ^ cut_byte;
  const std::size_t most = 64 * (std::size_t{cut_byte} + 1);
  for (std::size_t at = 0; at < text.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t n = std::min<std::size_t>(1 + state % most, text.size() - at);
    out += pack(text.substr(at, n));
    at += n;
  }
  return out;
}

fuzz::run_result run_at(unsigned threads, unsigned format, std::string_view bytes) {
  return fuzz::run_program(fuzz::formats[format], bytes, fuzz::delivery::whole, threads);
}

void same(const fuzz::run_result& want, const fuzz::run_result& got, const std::string& how, std::string_view input) {
  if (got.failed != want.failed || got.err != want.err) fuzz::mismatch(how.c_str(), input, want.err, got.err);
  if (got.out != want.out) fuzz::mismatch(how.c_str(), input, want.out, got.out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned format = data[0] % 3;
  const unsigned how = (data[0] / 3) % 6;
  const unsigned cut_byte = data[1];
  const std::string_view input = fuzz::as_text(data + 2, size - 2);

  const bool as_it_is =
      how == 5 ||
      sniff_packing(reinterpret_cast<const unsigned char*>(input.data()), input.size()).kind != packing::plain;
  if (as_it_is) {
    const fuzz::run_result one = run_at(1, format, input);
    fuzz::check_result(one, input, true, format == 2);
    for (unsigned t : thread_counts)
      if (t != 1) same(one, run_at(t, format, input), "the input at " + std::to_string(t) + " threads", input);
    return 0;
  }
  const fuzz::run_result plain = run_at(1, format, input);
  fuzz::check_result(plain, input, true, format == 2);
  const std::string packed = packed_pieces(input, packers[how], cut_byte);
  for (unsigned t : thread_counts)
    same(plain, run_at(t, format, packed), std::string(packer_names[how]) + " at " + std::to_string(t) + " threads",
         input);
  return 0;
}
