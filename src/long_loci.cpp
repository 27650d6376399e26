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
__attribute__((target("avx2"))) void long_masks_avx2(const char* p, int first, int last, std::uint64_t* out) {
  const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  for (int k = first; k <= last; ++k) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 32));
    const std::uint32_t lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
    const std::uint32_t hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
    out[k - first] = static_cast<std::uint64_t>(hi) << 32 | lo;
  }
}
#else
void long_masks_avx2(const char* p, int first, int last, std::uint64_t* out) { long_masks_portable(p, first, last, out); }
#endif

long_period_scan::long_period_scan(std::string_view sq, const int* least, bool vector) : sq_(sq), vector_(vector) {
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k) {
    if (least[k] <= 0) continue;
    if (first_ == 0) first_ = k;
    last_ = k;
    length& l = lengths_[count_++];
    l.k = k;
    l.shortest = static_cast<std::size_t>(least[k] - 1) * static_cast<std::size_t>(k);
    l.steps = run_steps(l.shortest);
  }
}

const char* long_period_scan::padded_tail() {
  for (std::size_t j = 0; j < sizeof tail_; ++j) tail_[j] = static_cast<char>(0x80 | (j & 0x7f));
  const std::size_t left = sq_.size() - pos_;
  std::memcpy(tail_, sq_.data() + pos_, left);
  return tail_;
}
