/*
 * Strips a line to its bases in one pass that also notes refused bytes; only a line that fails is
 * walked again to find the first of them. try_clean_line picks the AVX2 kernel or the table loop,
 * and clean_line turns its null into the error that bad_base throws.
 */
#include "clean.h"

#include <cstdio>
#include <cstring>

#include "fatal.h"
#include "kernels.h"
#include "test_hooks.h"

namespace {

// The message shows the (up to) three bytes of the line before the bad one;
// nothing outside the line is read.
[[noreturn]] void bad_base(std::string_view line, std::size_t at, long line_no) {
  char text[80];
  int n = std::snprintf(text, sizeof text, "Base unknown! Line: %ld, Seq: ...", line_no);
  // A bad byte at index 1 shows two bytes, one at index 5 shows four.
  std::size_t from = at >= 3 ? at - 3 : 0;
  std::size_t shown = at - from + 1;
  std::memcpy(text + n, line.data() + from, shown);
  text[n + shown] = '\0';
  throw fatal_error(text).with({fatal_detail::kind::bad_base, static_cast<unsigned char>(line[at]), line_no});
}

template <bool fold>
char* try_clean_table(std::string_view line, char* out, const byte_table& class_of) {
  char* to = out;
  unsigned char seen = 0;
  for (char ch : line) {
    unsigned char cls = class_of[static_cast<unsigned char>(ch)];
    seen |= cls;
    *to = fold ? static_cast<char>(folded_byte[static_cast<unsigned char>(ch)]) : ch;
    // Only kept has the low bit, so a dropped byte is overwritten by the next one: "a1c" leaves
    // "ac".
    to += cls & kept;
  }
  if (seen & refused) return nullptr;
  *to = '\0';
  return to;
}

}  // namespace

[[gnu::noinline]] char* try_clean_line_portable(std::string_view line, char* out, clean_mode mode) {
  if (mode.fold) return try_clean_table<true>(line, out, classes_of(mode));
  return try_clean_table<false>(line, out, classes_of(mode));
}

char* try_clean_line(std::string_view line, char* out, clean_mode mode) {
  // Lines under 16 bytes are too short for the vector path to pay.
  static const bool vector = cpu_has_avx2();
  if (vector && line.size() >= 16) {
    if (!mode.fold && !mode.iupac) [[likely]]
      return try_clean_avx2(line, out);
    return try_clean_avx2(line, out, mode);
  }
  return try_clean_line_portable(line, out, mode);
}

char* clean_line(std::string_view line, long line_no, char* out, clean_mode mode) {
  if (char* end = try_clean_line(line, out, mode)) return end;
  const byte_table& cls = classes_of(mode);
  // Needs no bound, since a null result means the line holds a refused byte.
  for (std::size_t i = 0;; ++i)
    if (cls[static_cast<unsigned char>(line[i])] == refused) bad_base(line, i, line_no);
}
