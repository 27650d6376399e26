// Compound repeats as the definition reads, on the literal loci: a locus
// joins the current group when its Start - (the largest End in the group)
// - 1 <= D, else opens a new one; a group of two or more is a compound
// repeat, its structure the loci as (motif)copies, each followed by the
// bases strictly between the group's End so far and the next Start.
#ifndef KALMOT_LITERAL_COMPOUND_H
#define KALMOT_LITERAL_COMPOUND_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "literal_loci.h"

namespace literal {

inline std::vector<std::vector<locus>> groups(const std::vector<locus>& loci, long d) {
  std::vector<std::vector<locus>> out;
  long largest_end = 0;
  for (const locus& l : loci) {
    if (!out.empty() && l.start - largest_end - 1 <= d) {
      out.back().push_back(l);
      largest_end = std::max(largest_end, l.end);
    } else {
      out.push_back({l});
      largest_end = l.end;
    }
  }
  return out;
}

inline std::string structure(const std::vector<locus>& g, std::string_view base) {
  std::string s;
  long end_so_far = 0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    s.append("(").append(g[i].motif).append(")").append(std::to_string(g[i].copies));
    end_so_far = std::max(end_so_far, g[i].end);
    if (i + 1 < g.size() && g[i + 1].start > end_so_far + 1)
      s += base.substr(static_cast<std::size_t>(end_so_far), static_cast<std::size_t>(g[i + 1].start - 1 - end_so_far));
  }
  return s;
}

// The fields joined by tabs, and a newline (appended one by one: a chain
// of + makes g++ 12 warn wrongly of overlapping copies).
inline void add_line(std::string& out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) out += '\t';
    out.append(f);
    first = false;
  }
  out += '\n';
}

/// The rows of one record in tsv, bed or gff3, the compound repeats and
/// the loci (gff3) numbered from 1.
template <std::size_t N>
std::string compound_text(std::string_view name, std::string_view base, const int (&least)[N], long d,
                          const std::string& format) {
  std::string out;
  const std::string nm(name);
  long compounds = 0, features = 0;
  const std::vector<std::vector<locus>> all = groups(loci(base, least), d);
  // GFF3: a seqid with rows is introduced with its length.
  if (format == "gff3" && !all.empty()) {
    out += "##sequence-region ";
    out += nm;
    out += " 1 ";
    out += std::to_string(base.size());
    out += '\n';
  }
  for (const std::vector<locus>& g : all) {
    const bool compound = g.size() > 1;
    long end = 0;
    for (const locus& l : g) end = std::max(end, l.end);
    if (compound) ++compounds;
    std::string c = "c";
    c.append(std::to_string(compounds));
    if (format == "bed" && compound) {
      add_line(out, {nm, std::to_string(g[0].start - 1), std::to_string(end), structure(g, base)});
      continue;
    }
    if (format == "gff3" && compound) {
      std::string attributes = "ID=";
      attributes.append(c).append(";structure=").append(structure(g, base));
      add_line(out, {nm, "kalmot", "repeat_region", std::to_string(g[0].start), std::to_string(end), ".", ".", ".",
                     attributes});
    }
    for (const locus& l : g) {
      const std::string k = std::to_string(l.motif.size()), copies = std::to_string(l.copies);
      if (format == "tsv") {
        add_line(out, {nm, std::to_string(l.start), std::to_string(l.end), l.motif, k, copies, compound ? c : "."});
      } else if (format == "bed") {
        std::string named = "(";
        named.append(l.motif).append(")").append(copies);
        add_line(out, {nm, std::to_string(l.start - 1), std::to_string(l.end), named});
      } else {
        std::string attributes = "ID=str";
        attributes.append(std::to_string(++features)).append(";motif=").append(l.motif).append(";copies=").append(copies);
        if (compound) attributes.append(";Parent=").append(c);
        add_line(out, {nm, "kalmot", "microsatellite", std::to_string(l.start), std::to_string(l.end), ".", ".", ".",
                       attributes});
      }
    }
  }
  return out;
}

}  // namespace literal

#endif
