#include "stats_table.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "fatal.h"

namespace {

char complement_of(char c) {
  switch (c) {
    case 'a': return 't';
    case 'c': return 'g';
    case 'g': return 'c';
    default: return 'a';
  }
}

std::uint32_t code_of(const char* letters, int k) {
  std::uint32_t code = 0;
  for (int i = 0; i < k; ++i) {
    const char c = letters[i];
    code = code * 4 + (c == 'a' ? 0u : c == 'c' ? 1u : c == 'g' ? 2u : 3u);
  }
  return code;
}

std::string letters_of(std::uint32_t code, int k) {
  std::string s(static_cast<std::size_t>(k), 'a');
  for (int i = k - 1; i >= 0; --i, code /= 4) s[static_cast<std::size_t>(i)] = "acgt"[code % 4];
  return s;
}

constexpr std::size_t slots = ((std::size_t{1} << (2 * (longest_motif + 1))) - 1) / 3;

}  // namespace

std::string motif_class(const char* motif, int k) {
  const std::string m(motif, static_cast<std::size_t>(k));
  std::string rc(m.rbegin(), m.rend());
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

// Written so that the compiler makes it a vector loop: a genome's bases
// go through it once more.
std::uint64_t count_acgt(std::string_view bases) {
  std::uint64_t n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bases.data());
  std::size_t left = bases.size();
  while (left > 0) {
    const std::size_t chunk = std::min<std::size_t>(left, 255 * 32);
    std::uint8_t lane[32] = {};
    std::size_t i = 0;
    for (; i + 32 <= chunk; i += 32)
      for (int j = 0; j < 32; ++j) {
        const unsigned char c = p[i + static_cast<std::size_t>(j)];
        lane[j] = static_cast<std::uint8_t>(lane[j] + ((c == 'a') | (c == 'c') | (c == 'g') | (c == 't')));
      }
    for (; i < chunk; ++i) n += (p[i] == 'a') | (p[i] == 'c') | (p[i] == 'g') | (p[i] == 't');
    for (std::uint8_t v : lane) n += v;
    p += chunk;
    left -= chunk;
  }
  return n;
}

stats_table::stats_table(const char* path) : path_(path), out_(std::fopen(path, "w")) {
  if (!out_) fatalf("Cannot write the statistics file: %s", path);
  record_.resize(slots);
  total_.resize(slots);
  std::fputs("record\tbases\tacgt\tclass\tk\tloci\tbases_in_loci\n", out_);
}

stats_table::~stats_table() {
  if (out_) std::fclose(out_);
}

void stats_table::begin_record(const record& r) {
  name_.assign(r.row_name());
  bases_ = r.bases.size();
  acgt_ = count_acgt(r.bases);
}

void stats_table::locus(int k, const char* motif, std::size_t copies) {
  const std::string cls = motif_class(motif, k);
  const std::size_t s = slot(k, code_of(cls.data(), k));
  counts& c = record_[s];
  if (c.loci == 0) record_used_.push_back(static_cast<std::uint32_t>(s));
  ++c.loci;
  c.bases += copies * static_cast<std::size_t>(k);
}

void stats_table::write_rows(const char* name, std::size_t name_size, std::uint64_t bases, std::uint64_t acgt,
                             std::vector<counts>& table, std::vector<std::uint32_t>& used, bool clear) {
  std::sort(used.begin(), used.end());  // by k, then by letters: the slots' order
  counts all;
  for (std::uint32_t s : used) {
    int k = 1;
    while (offset(k + 1) <= s) ++k;
    const counts& c = table[s];
    std::fwrite(name, 1, name_size, out_);
    std::fprintf(out_, "\t%" PRIu64 "\t%" PRIu64 "\t%s\t%d\t%" PRIu64 "\t%" PRIu64 "\n", bases, acgt,
                 letters_of(static_cast<std::uint32_t>(s - offset(k)), k).c_str(), k, c.loci, c.bases);
    all.loci += c.loci;
    all.bases += c.bases;
  }
  std::fwrite(name, 1, name_size, out_);
  std::fprintf(out_, "\t%" PRIu64 "\t%" PRIu64 "\tall\t.\t%" PRIu64 "\t%" PRIu64 "\n", bases, acgt, all.loci,
               all.bases);
  if (clear) {
    for (std::uint32_t s : used) table[s] = counts{};
    used.clear();
  }
}

void stats_table::end_record() {
  for (std::uint32_t s : record_used_) {
    counts& t = total_[s];
    if (t.loci == 0) total_used_.push_back(s);
    t.loci += record_[s].loci;
    t.bases += record_[s].bases;
  }
  all_bases_ += bases_;
  all_acgt_ += acgt_;
  write_rows(name_.data(), name_.size(), bases_, acgt_, record_, record_used_, true);
  if (std::ferror(out_)) failed_ = true;
}

bool stats_table::finish() {
  if (!out_) return !failed_;
  write_rows("*", 1, all_bases_, all_acgt_, total_, total_used_, false);
  const bool ok = !std::ferror(out_) && !failed_;
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  return ok && closed;
}
