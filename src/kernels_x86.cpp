// The AVX2 kernels: base cleaning, the bulk line reader and the period masks
// of the repeat scan. Compiled for every processor; their bodies exist only
// on x86-64, where each function carries its own target, so that the rest of
// the program runs on any x86-64 and picks these at run time.
#include "kernels.h"

#include <array>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bases.h"

#if defined(__x86_64__)

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

namespace {


// Bytes are classed sixteen at a time by their two nibbles: each table
// gives, per nibble value, the classes that nibble allows, and a byte is in
// the classes both of its nibbles allow. Classes: letters with high nibble
// 4 or 6 (A C D G K M N, and B H with --iupac), letters with 5 or 7 (R S T
// V X, and U W Y with --iupac), blank, the control blanks tab to carriage
// return, digits.
enum : unsigned char { letters_ao = 1, letters_px = 2, blank = 4, control_blank = 8, digit = 16 };

template <bool iupac>
constexpr unsigned char low_nibble_class(unsigned lo) {
  unsigned char c = 0;
  if (lo == 1 || lo == 3 || lo == 4 || lo == 7 || lo == 11 || lo == 13 || lo == 14) c |= letters_ao;
  if (iupac && (lo == 2 || lo == 8)) c |= letters_ao;
  if (lo == 2 || lo == 3 || lo == 4 || lo == 6 || lo == 8) c |= letters_px;
  if (iupac && (lo == 5 || lo == 7 || lo == 9)) c |= letters_px;
  if (lo == 0) c |= blank;
  if (lo >= 9 && lo <= 13) c |= control_blank;
  if (lo <= 9) c |= digit;
  return c;
}

constexpr unsigned char high_nibble_class(unsigned hi) {
  switch (hi) {
    case 4: case 6: return letters_ao;
    case 5: case 7: return letters_px;
    case 2: return blank;
    case 0: return control_blank;
    case 3: return digit;
    default: return 0;
  }
}

// For each 8-bit mask of bytes to keep, the positions of its set bits, and
// how many there are.
struct compaction {
  unsigned char index[8];
  unsigned char count;
};
constexpr std::array<compaction, 256> compactions = [] {
  std::array<compaction, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (m & (1u << b)) t[m].index[n++] = static_cast<unsigned char>(b);
    t[m].count = static_cast<unsigned char>(n);
    for (; n < 8; ++n) t[m].index[n] = 0x80;
  }
  return t;
}();

struct alignas(16) nibble_table {
  unsigned char bytes[16];
};
constexpr nibble_table table_of(unsigned char (*classify)(unsigned)) {
  nibble_table t{};
  for (unsigned i = 0; i < 16; ++i) t.bytes[i] = classify(i);
  return t;
}
constexpr nibble_table low_classes[2] = {table_of(low_nibble_class<false>), table_of(low_nibble_class<true>)};
constexpr nibble_table high_classes = table_of(high_nibble_class);

// What clean16 makes of byte c: refused when its nibbles share no class,
// kept when they share a letter class, skipped otherwise. The cleaning's
// byte table (bases.h) is the rule; the nibble tables must give its verdict
// for every byte in both modes, which the compiler checks here.
template <bool iupac>
constexpr unsigned char nibble_verdict(unsigned c) {
  const unsigned both = low_nibble_class<iupac>(c & 15) & high_nibble_class(c >> 4);
  if (both == 0) return refused;
  return (both & (letters_ao | letters_px)) != 0 ? kept : skipped;
}

template <bool iupac>
constexpr bool nibbles_agree_with(const byte_table& table) {
  for (unsigned c = 0; c < 256; ++c)
    if (nibble_verdict<iupac>(c) != table[c]) return false;
  return true;
}
static_assert(nibbles_agree_with<false>(base_class), "the nibble classes disagree with base_class");
static_assert(nibbles_agree_with<true>(iupac_base_class), "the nibble classes disagree with iupac_base_class");

// The 32-byte paths copy a, c, g, t, n of either case without the nibble
// tables, and step over blanks and digits: those bytes must be kept and
// skipped in every mode.
constexpr bool quick_bytes_agree() {
  for (const byte_table* t : {&base_class, &iupac_base_class}) {
    for (unsigned char c : std::string_view("acgtnACGTN"))
      if ((*t)[c] != kept) return false;
    for (unsigned char c : std::string_view(" 0123456789"))
      if ((*t)[c] != skipped) return false;
  }
  return true;
}
static_assert(quick_bytes_agree(), "the quick letters and layout bytes disagree with the byte tables");

// A, C, G and T of v made a, c, g and t, when fold says so; the other bytes
// as they stand.
template <bool fold>
__attribute__((target("ssse3"))) inline __m128i fold16(__m128i v) {
  if constexpr (!fold) return v;
  __m128i upper = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('A')), _mm_cmpeq_epi8(v, _mm_set1_epi8('C'))),
                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('G')), _mm_cmpeq_epi8(v, _mm_set1_epi8('T'))));
  return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

// Keeps the bytes of v whose bit is set in keep (16 bits), in order; writes
// up to 24 bytes from out.
__attribute__((target("ssse3"))) inline void compact16(__m128i v, unsigned keep, char*& out) {
  const compaction& low = compactions[keep & 0xff];
  const compaction& high = compactions[(keep >> 8) & 0xff];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(low.index))));
  out += low.count;
  // the 0x80 padding stays >= 0x80 after adding 8, so it still yields zero
  __m128i high_index = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(high.index)), _mm_set1_epi8(8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, high_index));
  out += high.count;
}

// Cleans sixteen bytes, leaving out those whose bit is set in done (already
// cleaned by the chunk before). Whatever it keeps, it may write up to 24
// bytes from out; returns false for a refused byte.
template <bool fold, bool iupac>
__attribute__((target("ssse3"))) inline bool clean16(__m128i v, unsigned done, char*& out) {
  const __m128i nibble = _mm_set1_epi8(0x0f), letter = _mm_set1_epi8(letters_ao | letters_px);
  const __m128i zero = _mm_setzero_si128();
  __m128i cls = _mm_and_si128(
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(low_classes[iupac].bytes)), _mm_and_si128(v, nibble)),
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(high_classes.bytes)),
                       _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
  if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(cls, zero))) & ~done) != 0) return false;
  unsigned keep = (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(cls, letter), zero))) ^ 0xffffu) & ~done;
  v = fold16<fold>(v);
  if (keep == 0xffffu) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    out += 16;
    return true;
  }
  compact16(v, keep, out);
  return true;
}

// Bit j: byte j is a, c, g, t or n, in either case; such bytes, most of a
// FASTA line, are copied as they stand (or folded, below).
__attribute__((target("avx2"))) inline unsigned common_letters32(__m256i v) {
  __m256i f = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  __m256i m = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(f, _mm256_set1_epi8('a')),
                                              _mm256_cmpeq_epi8(f, _mm256_set1_epi8('c'))),
                              _mm256_or_si256(_mm256_cmpeq_epi8(f, _mm256_set1_epi8('g')),
                                              _mm256_cmpeq_epi8(f, _mm256_set1_epi8('t'))));
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(f, _mm256_set1_epi8('n')));
  return static_cast<unsigned>(_mm256_movemask_epi8(m));
}

// common_letters32 that also folds v, from the same comparisons: the
// either-case a, c, g, t bytes get their lowercase bit.
__attribute__((target("avx2"))) inline unsigned common_letters_folding32(__m256i& v) {
  __m256i f = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  __m256i acgt = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(f, _mm256_set1_epi8('a')),
                                                 _mm256_cmpeq_epi8(f, _mm256_set1_epi8('c'))),
                                 _mm256_or_si256(_mm256_cmpeq_epi8(f, _mm256_set1_epi8('g')),
                                                 _mm256_cmpeq_epi8(f, _mm256_set1_epi8('t'))));
  v = _mm256_or_si256(v, _mm256_and_si256(acgt, _mm256_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(acgt, _mm256_cmpeq_epi8(f, _mm256_set1_epi8('n')))));
}

// The letters of v, and v folded when fold says so. Without fold this is
// common_letters32 alone, so that the plain run's code stays as it was.
template <bool fold>
__attribute__((target("avx2"))) inline unsigned letters32(__m256i& v) {
  if constexpr (fold) return common_letters_folding32(v);
  return common_letters32(v);
}

// fold16 for 32 bytes. Without fold it is no step at all.
template <bool fold>
__attribute__((target("avx2"))) inline __m256i fold32(__m256i v) {
  if constexpr (!fold) return v;
  __m256i upper = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('A')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('C'))),
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('G')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('T'))));
  return _mm256_or_si256(v, _mm256_and_si256(upper, _mm256_set1_epi8(0x20)));
}

// v must be folded already when the bytes are to be.
__attribute__((target("avx2"))) inline void compact32(__m256i v, unsigned keep, char*& out) {
  compact16(_mm256_castsi256_si128(v), keep & 0xffffu, out);
  compact16(_mm256_extracti128_si256(v, 1), keep >> 16, out);
}

// Bit j: byte j is a blank or a digit, the layout of a GenBank sequence line.
__attribute__((target("avx2"))) inline unsigned blanks_and_digits32(__m256i v) {
  __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
  __m256i blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(digit, blank)));
}

}  // namespace

namespace {

template <bool fold, bool iupac>
__attribute__((target("avx2"))) char* try_clean_as(std::string_view riga, char* sq) {
  const char* p = riga.data();
  const std::size_t n = riga.size();
  char* out = sq;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (letters32<fold>(v) == 0xffffffffu) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      out += 32;
      continue;
    }
    if (!clean16<fold, iupac>(_mm256_castsi256_si128(v), 0, out) ||
        !clean16<fold, iupac>(_mm256_extracti128_si256(v, 1), 0, out))
      return nullptr;
  }
  if (i < n && n >= 32 && out == sq + i) {
    // Everything so far was kept as it stands: the last 32 bytes of the line
    // can be copied over the bytes already written, which they repeat,
    // when they are letters up to a closing newline.
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32));
    unsigned letters = letters32<fold>(v);
    bool newline_last = p[n - 1] == '\n';
    if (letters == 0xffffffffu || (letters == 0x7fffffffu && newline_last)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sq + n - 32), v);
      out = sq + n - (letters == 0xffffffffu ? 0 : 1);
      *out = '\0';
      return out;
    }
  }
  if (i + 16 <= n) {
    if (!clean16<fold, iupac>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), 0, out)) return nullptr;
    i += 16;
  }
  if (i < n) {
    unsigned done = (1u << (i - (n - 16))) - 1;
    if (!clean16<fold, iupac>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), done, out)) return nullptr;
  }
  *out = '\0';
  return out;
}

template <bool fold>
__attribute__((target("avx2"))) bulk_take take_plain_lines_as(const char* p, std::size_t avail, std::size_t longest,
                                                                bool numbered, char* dst, std::size_t room) {
  const __m256i newline = _mm256_set1_epi8('\n');
  char* out = dst;
  std::size_t line_start = 0;  // where the line being read began
  std::size_t taken = 0;       // input of the whole lines handed over
  char* taken_out = dst;
  long count = 0;
  constexpr std::size_t reach = 64;  // most a chunk may write past out
  // A chunk may load the 32 bytes after it as well.
  for (std::size_t i = 0; i + 64 <= avail && static_cast<std::size_t>(out - dst) + reach <= room; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i raw = v;
    unsigned letters = letters32<fold>(v);
    unsigned ends = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(raw, newline)));
    unsigned layout = numbered ? blanks_and_digits32(raw) : 0;
    if ((letters | ends | layout) != 0xffffffffu) break;
    char* chunk_out = out;
    if (layout != 0) {
      compact32(v, letters, out);
    } else if (ends == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      out += 32;
    } else if ((ends & (ends - 1)) == 0) {
      // One newline, at b: the bytes after it are the same bytes loaded
      // one further on, stored over the newline.
      unsigned b = static_cast<unsigned>(__builtin_ctz(ends));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b),
                          fold32<fold>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + b + 1))));
      out += 31;
    } else {
      compact32(v, letters, out);
    }
    bool too_long = false;
    for (unsigned e = ends; e != 0; e &= e - 1) {
      unsigned b = static_cast<unsigned>(__builtin_ctz(e));
      std::size_t line_end = i + b + 1;
      if (line_end - line_start > longest) {
        too_long = true;
        break;
      }
      taken = line_start = line_end;
      taken_out = chunk_out + __builtin_popcount(letters & ((1u << b) - 1));
      ++count;
    }
    if (too_long || i + 32 - line_start > longest) break;
  }
  return {taken, static_cast<std::size_t>(taken_out - dst), count};
}

}  // namespace

__attribute__((target("avx2"))) std::size_t dropped_bytes_avx2(const char* p, std::size_t n, bool numbered) {
  const __m256i newline = _mm256_set1_epi8('\n');
  std::size_t count = 0, i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, newline)));
    if (numbered) m |= blanks_and_digits32(v);
    count += static_cast<std::size_t>(__builtin_popcount(m));
  }
  for (; i < n; ++i) count += p[i] == '\n' || (numbered && (p[i] == ' ' || (p[i] >= '0' && p[i] <= '9')));
  return count;
}

char* try_clean_avx2(std::string_view riga, char* sq) { return try_clean_as<false, false>(riga, sq); }

char* try_clean_avx2(std::string_view riga, char* sq, clean_mode mode) {
  if (mode.fold) return mode.iupac ? try_clean_as<true, true>(riga, sq) : try_clean_as<true, false>(riga, sq);
  return mode.iupac ? try_clean_as<false, true>(riga, sq) : try_clean_as<false, false>(riga, sq);
}

bulk_take take_plain_lines_avx2(const char* p, std::size_t avail, std::size_t longest, bool numbered, bool fold,
                                char* dst, std::size_t room) {
  if (fold) return take_plain_lines_as<true>(p, avail, longest, numbered, dst, room);
  return take_plain_lines_as<false>(p, avail, longest, numbered, dst, room);
}


namespace {

template <int First, int Last>
__attribute__((target("avx2"))) inline void period_masks_of(const char* p, std::size_t blocks, period_masks* out) {
  for (std::size_t i = 0; i < blocks; ++i) {
    const char* q = p + i * mask_block;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    for (int k = First; k <= Last; ++k) {
      const __m256i low_k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k));
      const __m256i high_k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 + k));
      const unsigned lo = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, low_k)));
      const unsigned hi = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, high_k)));
      out[i].m[k - 1] = static_cast<std::uint64_t>(lo) | static_cast<std::uint64_t>(hi) << 32;
    }
  }
}

}  // namespace

__attribute__((target("avx2"))) void period_masks_avx2(const char* p, std::size_t blocks, period_masks* out, int first,
                                                       int last) {
  // Equal bytes k apart, valid bases or not: a stretch found this way is
  // either all valid (its first k bases are) or holds no valid window at
  // all, since each of its bytes repeats every k positions; the scan checks.
  // The default lengths have a loop of their own, unrolled; any other set
  // of lengths takes all six masks, which costs little more than three.
  if (first >= 2 && last <= 4) return period_masks_of<2, 4>(p, blocks, out);
  period_masks_of<1, 6>(p, blocks, out);
}

#else

// Elsewhere the portable paths serve; these are never called.
bool cpu_has_avx2() { return false; }
char* try_clean_avx2(std::string_view, char*) { return nullptr; }
char* try_clean_avx2(std::string_view, char*, clean_mode) { return nullptr; }
bulk_take take_plain_lines_avx2(const char*, std::size_t, std::size_t, bool, bool, char*, std::size_t) {
  return {0, 0, 0};
}
void period_masks_avx2(const char*, std::size_t, period_masks*, int, int) {}
std::size_t dropped_bytes_avx2(const char*, std::size_t, bool) { return 0; }

#endif
