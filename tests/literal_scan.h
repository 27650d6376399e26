// A deliberately literal, slow form of the repeat scan: it walks the motif
// tables window by window exactly as the scan is described for users, and is
// the reference that the fast scan is checked against.
#ifndef KALMOT_LITERAL_SCAN_H
#define KALMOT_LITERAL_SCAN_H

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace literal {

struct motif {
  std::string text;
  long freq;
};

// Every k-letter word over "atcg", first position outermost (din in the
// fixed order aa, at, ac, ag, ca, ...; it is the same nesting).
inline std::vector<motif> fill_table(int k) {
  const std::string bases = "atcg";
  std::vector<motif> table;
  std::string word(static_cast<std::size_t>(k), 'a');
  long total = 1;
  for (int i = 0; i < k; ++i) total *= 4;
  for (long n = 0; n < total; ++n) {
    long rest = n;
    for (int pos = k - 1; pos >= 0; --pos) {
      word[static_cast<std::size_t>(pos)] = bases[static_cast<std::size_t>(rest % 4)];
      rest /= 4;
    }
    table.push_back({word, 0});
  }
  return table;
}

inline bool all_same(const std::string& s) { return s.find_first_not_of(s[0]) == std::string::npos; }

inline void report(std::string& out, std::string_view acc, const motif& m, int k, long i) {
  char buf[256];
  std::string angles_open(static_cast<std::size_t>(k), '<'), angles_close(static_cast<std::size_t>(k), '>');
  std::snprintf(buf, sizeof buf, " Start: %7ld End: %7ld %s%s%s repeated %3ld times.\n", i - (k * m.freq - 1), i,
                angles_open.c_str(), m.text.c_str(), angles_close.c_str(), m.freq);
  out += "Accession: ";
  out += acc;
  out += buf;
}

// The scan of one motif length over sq (len_seq = sq.size()), as text:
// runs of at least least copies (the program's default: 4).
inline std::string scan(std::string_view acc, std::string_view sq, int k, long least = 4) {
  std::string out;
  std::vector<motif> table = fill_table(k);
  const long len_seq = static_cast<long>(sq.size());
  for (int leap = 0; leap < k; ++leap) {
    for (auto& m : table) m.freq = 0;
    std::string last_seq;
    for (long i = leap; i <= len_seq; i += k) {
      std::string sseq(sq.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(k)));
      if (i == leap) last_seq = sseq;
      if (sseq != last_seq) {
        for (auto& m : table) {
          if (m.freq >= least && (k <= 2 || !all_same(m.text))) report(out, acc, m, k, i);
          m.freq = m.text == sseq ? 1 : 0;
        }
      } else {
        for (auto& m : table)
          if (m.text == sseq) {
            ++m.freq;
            break;
          }
      }
      last_seq = sseq;
    }
  }
  return out;
}

}  // namespace literal

#endif
