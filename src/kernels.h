// Processor-specific kernels: the same work as a portable path elsewhere,
// many bytes at a time. Each is called only when cpu_has_avx2() says the
// processor runs it, and each is tested equal to its portable twin.
#ifndef KALMOT_KERNELS_H
#define KALMOT_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bases.h"

/// Whether this processor runs the AVX2 kernels (never off x86-64).
bool cpu_has_avx2();

/// try_clean_line (see clean.h) in 16- and 32-byte steps: as without options,
/// and cleaning as mode says.
char* try_clean_avx2(std::string_view riga, char* sq);
char* try_clean_avx2(std::string_view riga, char* sq, clean_mode mode);

/// What the bulk line reader took: input bytes of whole lines, bases
/// written, lines.
struct bulk_take {
  std::size_t taken;
  std::size_t bases;
  long lines;
};
/// take_plain_lines (see bulk_lines.h) on the text [p, p + avail); with
/// fold, A, C, G and T are stored as a, c, g and t.
bulk_take take_plain_lines_avx2(const char* p, std::size_t avail, std::size_t longest, bool numbered, bool fold,
                                char* dst, std::size_t room);

/// The bytes of [p, p + n) that are newlines or, when numbered, blanks or
/// digits: those the bulk line reader drops from plain lines.
std::size_t dropped_bytes_avx2(const char* p, std::size_t n, bool numbered);

/// Bit j of m[k - 1]: p[j] equals p[j + k], for the 64 positions of a block
/// and k = 1 to 6. A block reads 64 + 6 bytes.
struct period_masks {
  std::uint64_t m[6];
};
inline constexpr std::size_t mask_block = 64;
inline constexpr std::size_t mask_block_reach = mask_block + 6;
/// The masks of blocks consecutive blocks from p, for k = first .. last
/// (1 <= first <= last <= 6); the other masks are left as they were.
void period_masks_avx2(const char* p, std::size_t blocks, period_masks* out, int first, int last);
/// The same masks made eight bytes at a time, on any processor.
void period_masks_portable(const char* p, std::size_t blocks, period_masks* out, int first, int last);

#endif
