/*
 * Compares 64 neighbouring bases at a time with the bases k further on, for a whole range of motif
 * lengths k. The long_masks functions make one equality mask per length, and the notable_masks
 * functions reduce masks to one bit each, telling whether a group of bits is full. The
 * long_period_scan constructor prepares the range and the groups per length, indexed by k -
 * first_, and padded_tail lets the last bases be read at full width.
 */
#include "long_loci.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void long_masks_portable(const char* p, int first, int last, std::uint64_t* out) {
  for (int k = first; k <= last; ++k) {
    std::uint64_t m = 0;
    for (std::size_t w = 0; w < block / 8; ++w)
      m |= static_cast<std::uint64_t>(zero_bytes(load_word(p + 8 * w) ^ load_word(p + 8 * w + k))) << (8 * w);
    out[k - first] = m;
  }
}

#if defined(__x86_64__)
// Bit i of out[k - first] is set when p[i] == p[i + k], so bytes up to p[last + 63] must be
// readable. The CPU must support AVX2.
__attribute__((target("avx2"))) void long_masks_avx2(const char* p, int first, int last, std::uint64_t* out) {
  const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  for (int k = first; k <= last; ++k) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 32));
    // Made unsigned before widening, or a set bit 31 would spread through the upper half.
    const std::uint32_t lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
    const std::uint32_t hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
    out[k - first] = static_cast<std::uint64_t>(hi) << 32 | lo;
  }
}
#else
void long_masks_avx2(const char* p, int first, int last, std::uint64_t* out) { long_masks_portable(p, first, last, out); }
#endif

void notable_masks_portable(const std::uint64_t* in, const std::uint64_t* low, const std::uint64_t* high, int count,
                            std::uint64_t* out) {
  for (int w = 0; w < (count + 63) / 64; ++w) out[w] = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t m = in[i];
    const bool group = bit_groups{low[i], high[i]}.any_full(m);
    out[i / 64] |= static_cast<std::uint64_t>(group) << (i % 64);
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void notable_masks_avx2(const std::uint64_t* in, const std::uint64_t* low,
                                                        const std::uint64_t* high, int count, std::uint64_t* out) {
  // The arrays are padded to a multiple of four; the bits past count are
  // those of masks nobody reads.
  for (int w = 0; w < (count + 63) / 64; ++w) out[w] = 0;
  const __m256i ones = _mm256_set1_epi64x(-1), zero = _mm256_setzero_si256();
  for (int i = 0; i < count; i += 4) {
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + i));
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + i));
    // Taking a group's low bit from the inverted mask borrows through to its high bit when the
    // group is all ones. For a group of four, m = 1111 gives 0000 - 0001 = 1111 and the high bit
    // survives; m = 1011 gives 0100 - 0001 = 0011 and nothing does.
    const __m256i t = _mm256_and_si256(_mm256_and_si256(_mm256_sub_epi64(_mm256_xor_si256(m, ones), l), m), h);
    const unsigned none = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(t, zero))));
    out[i / 64] |= static_cast<std::uint64_t>(~none & 15u) << (i % 64);
  }
}
#else
void notable_masks_avx2(const std::uint64_t* in, const std::uint64_t* low, const std::uint64_t* high, int count,
                        std::uint64_t* out) {
  notable_masks_portable(in, low, high, count, out);
}
#endif

long_period_scan::long_period_scan(std::string_view sq, const int* least, bool vector) : sq_(sq), vector_(vector) {
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) {
    if (least[k] <= 0) continue;
    if (first_ == 0) first_ = k;
    last_ = k;
  }
  if (first_ == 0) return;
  for (int k = first_; k <= last_; ++k) {
    if (least[k] <= 0) continue;
    const int i = k - first_;
    length& l = lengths_[i];
    l.k = k;
    // Counts matching positions, not bases: three copies of 20 letters cover 60 bases, of which
    // the first (3 - 1) * 20 = 40 equal the base 20 further on.
    l.shortest = static_cast<std::size_t>(least[k] - 1) * static_cast<std::size_t>(k);
    l.steps = run_steps(l.shortest);
    active_[i / 64] |= std::uint64_t{1} << (i % 64);
    const bit_groups groups = bit_groups::for_stretch(l.shortest);
    group_low_[i] = groups.low;
    group_high_[i] = groups.high;
    // With no low bits the AVX2 group test gives zero for whatever mask, so such a length is
    // marked here instead.
    if (groups.low == 0) always_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
}

// The filler has its top bit set, so it equals no ASCII letter, and it counts up (0x80, 0x81,
// ...), so two filler bytes match only at distances that are multiples of 128. The bases left from
// pos_ on must fit in tail_, and the next call overwrites the result.
const char* long_period_scan::padded_tail() {
  for (std::size_t j = 0; j < sizeof tail_; ++j) tail_[j] = static_cast<char>(0x80 | (j & 0x7f));
  const std::size_t left = sq_.size() - pos_;
  std::memcpy(tail_, sq_.data() + pos_, left);
  return tail_;
}
