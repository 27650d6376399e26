/*
 * Numbers the motif classes once in the constructor, then counts loci and covered bases by class
 * and writes them as tab-separated rows. For a record, begin_record comes first, loci arrive
 * through locus or through merged piece tallies, and end_record adds the counts to the totals,
 * writes the rows and empties the record's table. finish writes the totals and closes the file. A
 * count table goes with a list of the classes it has counts for, so adding, writing and clearing
 * touch those entries and not the whole table.
 */
#include "stats_table.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>

#include "fatal.h"
#include "kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The default covers t and also any other byte, so letters must already be lower-case a, c, g or
// t.
char complement_of(char c) {
  switch (c) {
    case 'a': return 't';
    case 'c': return 'g';
    case 'g': return 'c';
    default: return 'a';
  }
}

// a, c, g, t as 0 to 3 in alphabetical order, so that codes sort as the
// letters do.
constexpr std::array<std::uint8_t, 256> letter_codes = [] {
  // Zero-filled, so a has its code 0 without an entry; any byte other than c, g and t also reads
  // as 0, which keeps codes within range.
  std::array<std::uint8_t, 256> t{};
  t['c'] = 1;
  t['g'] = 2;
  t['t'] = 3;
  return t;
}();

// The first letter becomes the highest digit: gt is 2 * 4 + 3 = 11.
std::uint32_t code_of(const char* letters, int k) {
  std::uint32_t code = 0;
  for (int i = 0; i < k; ++i) code = code * 4 + letter_codes[static_cast<unsigned char>(letters[i])];
  return code;
}

// Needs k because leading a's are zero digits: code 1 is c for k = 1 and ac for k = 2. Filled from
// the last letter back, as the lowest digit comes off first.
std::string letters_of(std::uint32_t code, int k) {
  std::string s(static_cast<std::size_t>(k), 'a');
  for (int i = k - 1; i >= 0; --i, code /= 4) s[static_cast<std::size_t>(i)] = "acgt"[code % 4];
  return s;
}

// 1 + 4 + 16 + ... up to 4 to the power longest_motif, enough for the slot of any motif up to that
// length.
constexpr std::size_t slots = ((std::size_t{1} << (2 * (longest_motif + 1))) - 1) / 3;

}  // namespace

std::string motif_class(const char* motif, int k) {
  const std::string m(motif, static_cast<std::size_t>(k));
  std::string rc(m.rbegin(), m.rend());
  // Gives &rc_view the same type as &m, const std::string*, which the braced list in the loop
  // needs to deduce one element type.
  const std::string& rc_view = rc;
  for (char& c : rc) c = complement_of(c);
  std::string best = m;
  for (const std::string* s : {&m, &rc_view})
    for (int r = 0; r < k; ++r) {
      const std::string rot = s->substr(static_cast<std::size_t>(r)) + s->substr(0, static_cast<std::size_t>(r));
      if (rot < best) best = rot;
    }
  return best;
}

namespace {

bool acgt_byte(unsigned char c) { return c == 'a' || c == 'c' || c == 'g' || c == 't'; }

// Eight bytes at a time: a byte is one of a, c, g, t when it equals one of
// them, found by the zero-byte test on the word xor each letter.
std::uint64_t count_acgt_portable(const unsigned char* p, std::size_t n) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    std::uint64_t any = 0;
    for (std::uint64_t letter : {'a' * ones, 'c' * ones, 'g' * ones, 't' * ones}) {
      const std::uint64_t x = w ^ letter;
      // High bit set in each zero byte of x, exactly (no borrow across bytes).
      any |= ~(((x & ~high) + ~high) | x) & high;
    }
    // A byte equals at most one of the four letters, so each hit leaves exactly one bit in any and
    // the bit count is the number of hits.
    count += static_cast<std::uint64_t>(__builtin_popcountll(any));
  }
  for (; i < n; ++i) count += acgt_byte(p[i]);
  return count;
}

#if defined(__x86_64__)
// 64 bytes a step, each hit counted in its byte lane (a compare gives -1,
// subtracted), the lanes summed every 127 steps before a lane can wrap. a
// and c are one test: they differ only in the bit 0x02.
__attribute__((target("avx2"))) inline __m256i acgt_hits(const unsigned char* at, __m256i not_02, __m256i a,
                                                         __m256i g, __m256i t) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_and_si256(v, not_02), a),
                         _mm256_or_si256(_mm256_cmpeq_epi8(v, g), _mm256_cmpeq_epi8(v, t)));
}

__attribute__((target("avx2"))) std::uint64_t count_acgt_avx2(const unsigned char* p, std::size_t n) {
  const __m256i not_02 = _mm256_set1_epi8(static_cast<char>(0xfd)), a = _mm256_set1_epi8('a'),
                g = _mm256_set1_epi8('g'), t = _mm256_set1_epi8('t'), zero = _mm256_setzero_si256();
  __m256i total = zero;
  std::size_t i = 0;
  while (i + 64 <= n) {
    // A step subtracts two compares from each lane, so 127 steps reach at most 254, which still
    // fits in a byte; 128 could reach 256 and wrap to 0.
    const std::size_t steps = std::min<std::size_t>((n - i) / 64, 127);
    __m256i lanes = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 64)
      lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, acgt_hits(p + i, not_02, a, g, t)),
                               acgt_hits(p + i + 32, not_02, a, g, t));
    // The sum of absolute differences against zero adds up the byte lanes in groups of eight,
    // giving four 64-bit sums that have room for long inputs.
    total = _mm256_add_epi64(total, _mm256_sad_epu8(lanes, zero));
  }
  alignas(32) std::uint64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), total);
  // The portable count takes the last n - i bytes, fewer than 64.
  return sums[0] + sums[1] + sums[2] + sums[3] + count_acgt_portable(p + i, n - i);
}
#endif

}  // namespace

std::uint64_t count_acgt_portable(std::string_view bases) {
  return count_acgt_portable(reinterpret_cast<const unsigned char*>(bases.data()), bases.size());
}

std::uint64_t count_acgt(std::string_view bases) {
  const auto* p = reinterpret_cast<const unsigned char*>(bases.data());
#if defined(__x86_64__)
  // Asked of the processor once; a static local is initialised safely even when several workers
  // make the first call together.
  static const bool vector = cpu_has_avx2();
  if (vector) return count_acgt_avx2(p, bases.size());
#endif
  return count_acgt_portable(p, bases.size());
}

stats_table::stats_table(const char* path) : out_(std::fopen(path, "w")) {
  if (!out_) fatalf("Cannot write the statistics file: %s", path);
  // On codes, whose order is that of the letters: a rotation moves the
  // first digit to the end, the complement of a digit d is 3 - d.
  // A class is its own first member in code order, so that numbering the
  // classes as they are met keeps the slots' order (by k, then letters).
  class_of_.resize(slots);
  for (int k = 1; k <= longest_motif; ++k) {
    const std::uint32_t mask = (1u << (2 * k)) - 1, top = 2 * static_cast<std::uint32_t>(k - 1);
    for (std::uint32_t code = 0; code <= mask; ++code) {
      // Reading the digits from the lowest up reverses the motif while 3 - d complements it: ac is
      // 1 (digits 0, 1), which gives 2 * 4 + 3 = 11, gt.
      std::uint32_t rc = 0;
      for (int i = 0; i < k; ++i) rc = rc * 4 + (3 - ((code >> (2 * i)) & 3));
      std::uint32_t best = code;
      // Each strand is turned through its k rotations, mask dropping the digit that top has
      // brought round to the end. For ac the codes seen are 1, 4 (ca), 11 (gt) and 14 (tg), so
      // best is 1.
      for (std::uint32_t c : {code, rc})
        for (int r = 0; r < k; ++r, c = ((c << 2) | (c >> top)) & mask) best = std::min(best, c);
      if (best == code) {
        class_of_[slot(k, code)] = static_cast<std::uint32_t>(class_slot_.size());
        class_slot_.push_back(static_cast<std::uint32_t>(slot(k, code)));
      } else {
        // best is smaller than code and is its class's first member, so its number was already set
        // earlier in this loop over codes.
        class_of_[slot(k, code)] = class_of_[slot(k, best)];
      }
    }
  }
  record_.resize(class_slot_.size());
  total_.resize(class_slot_.size());
  std::fputs("record\tbases\tacgt\tclass\tk\tloci\tbases_in_loci\n", out_);
}

stats_table::~stats_table() {
  if (out_) std::fclose(out_);
}

// Uses the table only to look up classes, which do not change after construction, so pieces can
// count at the same time without a lock. The counts stay here until merge moves them into the
// record's.
class stats_table::piece_counts final : public locus_tally {
 public:
  explicit piece_counts(const stats_table& table) : table_(table), counts_(table.record_.size()) {}
  void locus(int k, const char* motif, std::size_t copies) override {
    add_locus(counts_, used_, table_.class_index(k, motif), copies * static_cast<std::size_t>(k));
  }
  void piece_bases(std::string_view bases) override {
    acgt_ += count_acgt(bases);
    // Set even when the count is 0, so that merge can tell a piece without a, c, g or t from one
    // whose bases were never counted.
    bases_counted_ = true;
  }

 private:
  friend class stats_table;
  const stats_table& table_;
  std::vector<counts> counts_;
  std::vector<std::uint32_t> used_;
  std::uint64_t acgt_ = 0;
  bool bases_counted_ = false;
};

void stats_table::begin_record(const record& r) {
  name_.assign(r.row_name());
  bases_ = r.bases.size();
  // A view, not a copy: the bases must stay in place until end_record, which may still have to
  // count them.
  record_bases_ = r.bases;
  acgt_ = 0;
  acgt_counted_ = false;
}

std::size_t stats_table::class_index(int k, const char* motif) const {
  return class_of_[slot(k, code_of(motif, k))];
}

void stats_table::locus(int k, const char* motif, std::size_t copies) {
  add_locus(record_, record_used_, class_index(k, motif), copies * static_cast<std::size_t>(k));
}

std::unique_ptr<locus_tally> stats_table::piece_tally() const { return std::make_unique<piece_counts>(*this); }

void stats_table::add_counts(const std::vector<counts>& from, const std::vector<std::uint32_t>& from_used,
                             std::vector<counts>& to, std::vector<std::uint32_t>& to_used) {
  for (std::uint32_t s : from_used) {
    counts& c = to[s];
    // Tested before the addition: a zero loci count means the class is not yet listed, and this
    // keeps each class in the list once.
    if (c.loci == 0) to_used.push_back(s);
    c.loci += from[s].loci;
    c.bases += from[s].bases;
  }
}

void stats_table::merge(locus_tally& piece) {
  // Unchecked cast: piece must come from piece_tally, and its class numbers must be those of this
  // table.
  auto& p = static_cast<piece_counts&>(piece);
  add_counts(p.counts_, p.used_, record_, record_used_);
  // Only the listed entries are zeroed, before the list itself is emptied; the piece is then ready
  // to count again.
  for (std::uint32_t s : p.used_) p.counts_[s] = counts{};
  p.used_.clear();
  if (p.bases_counted_) {
    acgt_ += p.acgt_;
    acgt_counted_ = true;
  }
  p.acgt_ = 0;
  p.bases_counted_ = false;
}

void stats_table::write_rows(const char* name, std::size_t name_size, std::uint64_t bases, std::uint64_t acgt,
                             std::vector<counts>& table, std::vector<std::uint32_t>& used, bool clear) {
  std::sort(used.begin(), used.end());  // by k, then by letters, the order the classes are numbered in
  counts all;
  for (std::uint32_t i : used) {
    const std::uint32_t s = class_slot_[i];
    // Finds the motif length from the slot: for slot 5, offset(2) = 4 is not above it but
    // offset(3) = 20 is, so k = 2 and the code is 5 - 4 = 1, ac.
    int k = 1;
    while (offset(k + 1) <= s) ++k;
    const counts& c = table[i];
    std::fwrite(name, 1, name_size, out_);
    std::fprintf(out_, "\t%" PRIu64 "\t%" PRIu64 "\t%s\t%d\t%" PRIu64 "\t%" PRIu64 "\n", bases, acgt,
                 letters_of(static_cast<std::uint32_t>(s - offset(k)), k).c_str(), k, c.loci, c.bases);
    all.loci += c.loci;
    all.bases += c.bases;
  }
  // Written even when no class has a count, so a record without loci still gets this one row, with
  // zeros.
  std::fwrite(name, 1, name_size, out_);
  std::fprintf(out_, "\t%" PRIu64 "\t%" PRIu64 "\tall\t.\t%" PRIu64 "\t%" PRIu64 "\n", bases, acgt, all.loci,
               all.bases);
  if (clear) {
    for (std::uint32_t s : used) table[s] = counts{};
    used.clear();
  }
}

void stats_table::end_record() {
  // Without piece counts, as when the loci came straight through locus, the bases are counted here
  // in one pass.
  if (!acgt_counted_) acgt_ = count_acgt(record_bases_);
  // Must come before write_rows, which clears the record's counts. A record that never gets here
  // is not part of the totals.
  add_counts(record_, record_used_, total_, total_used_);
  all_bases_ += bases_;
  all_acgt_ += acgt_;
  write_rows(name_.data(), name_.size(), bases_, acgt_, record_, record_used_, true);
  if (std::ferror(out_)) failed_ = true;
}

bool stats_table::finish() {
  if (!out_) return !failed_;
  write_rows("*", 1, all_bases_, all_acgt_, total_, total_used_, false);
  // Read before the close, after which the stream may not be touched. fclose writes out what is
  // still buffered and can itself fail, so its result counts too.
  const bool ok = !std::ferror(out_) && !failed_;
  const bool closed = std::fclose(out_) == 0;
  // Keeps the destructor from closing the file a second time.
  out_ = nullptr;
  return ok && closed;
}
