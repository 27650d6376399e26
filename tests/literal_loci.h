// A deliberately literal, slow form of the repeat loci: the definition
// written out as it reads, stretch by stretch, with none of the fast scan's
// ideas. The fast locus scan is checked against it.
#ifndef KALMOT_LITERAL_LOCI_H
#define KALMOT_LITERAL_LOCI_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace literal {

struct locus {
  long start;  // 1-based
  long end;    // inclusive
  std::string motif;
  long copies;
};

inline bool is_base(char c) { return c == 'a' || c == 'c' || c == 'g' || c == 't'; }

// least[k] for k = 1 .. N - 1: the minimum copies; 0 where k is not
// scanned. min_length: the fewest bases, End - Start + 1, of a locus.
template <std::size_t N>
std::vector<locus> loci(std::string_view base, const int (&least)[N], long min_length = 0) {
  constexpr int longest = static_cast<int>(N) - 1;
  const long n = static_cast<long>(base.size());
  int smallest = 0;
  for (int k = longest; k >= 1; --k)
    if (least[k] > 0) smallest = k;
  struct row {
    long s;
    int k;
    locus l;
  };
  std::vector<row> rows;
  for (int k = 1; k <= longest; ++k) {
    if (least[k] == 0) continue;
    // [s, e) has the property: all bases, and base[i] == base[i+k] for
    // s <= i < e-k.
    auto has_property = [&](long s, long e) {
      for (long i = s; i < e; ++i)
        if (!is_base(base[static_cast<std::size_t>(i)])) return false;
      for (long i = s; i < e - k; ++i)
        if (base[static_cast<std::size_t>(i)] != base[static_cast<std::size_t>(i + k)]) return false;
      return true;
    };
    for (long s = 0; s < n; ++s) {
      if (!has_property(s, s + 1)) continue;
      // the longest range from s with the property: [s, e + 1) has it when
      // [s, e) does, base[e] is a base and it repeats base[e - k]
      long e = s + 1;
      while (e < n && is_base(base[static_cast<std::size_t>(e)]) &&
             (e - k < s || base[static_cast<std::size_t>(e - k)] == base[static_cast<std::size_t>(e)]))
        ++e;
      // maximal: no longer range that holds it has the property
      if (s > 0 && has_property(s - 1, e)) continue;
      const long copies = (e - s) / k;
      if (copies < least[k]) continue;
      if (k * copies < min_length) continue;
      const std::string motif(base.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(k)));
      // a whole repeat of a shorter motif of a length being scanned
      bool repeat_of_shorter = false;
      for (int d = 1; d < k; ++d) {
        if (least[d] == 0 || k % d != 0) continue;
        std::string repeated;
        for (int c = 0; c < k / d; ++c) repeated += motif.substr(0, static_cast<std::size_t>(d));
        if (repeated == motif) repeat_of_shorter = true;
      }
      if (repeat_of_shorter) continue;
      const bool one_letter = motif == std::string(static_cast<std::size_t>(k), motif[0]);
      if (one_letter && k != smallest) continue;
      rows.push_back({s, k, {s + 1, s + k * copies, motif, copies}});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& b) {
    return a.s != b.s ? a.s < b.s : a.k < b.k;
  });
  std::vector<locus> out;
  for (const row& r : rows) out.push_back(r.l);
  return out;
}

// The loci as the text report writes them.
template <std::size_t N>
std::string loci_text(std::string_view acc, std::string_view base, const int (&least)[N], long min_length = 0) {
  std::string out;
  for (const locus& l : loci(base, least, min_length)) {
    const std::size_t k = l.motif.size();
    char buf[512];
    std::snprintf(buf, sizeof buf, " Start: %7ld End: %7ld %s%s%s repeated %3ld times.\n", l.start, l.end,
                  std::string(k, '<').c_str(), l.motif.c_str(), std::string(k, '>').c_str(), l.copies);
    out += "Accession: ";
    out += acc;
    out += buf;
  }
  return out;
}

}  // namespace literal

#endif
