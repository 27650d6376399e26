// Features as text, for the tests and the fuzz targets that compare what
// two readers or two placements make of the same input.
#ifndef KALMOT_TEST_FEATURE_TEXT_H
#define KALMOT_TEST_FEATURE_TEXT_H

#include <span>
#include <string>
#include <string_view>

#include "feature_table.h"

namespace support {

/// "12..40+ 50..60-": each part with its strand.
inline std::string parts_text(std::span<const feature_part> parts) {
  std::string s;
  for (const feature_part& p : parts) {
    if (!s.empty()) s += ' ';
    s += std::to_string(p.first) + ".." + std::to_string(p.last) + (p.reverse ? "-" : "+");
  }
  return s;
}

/// A line per feature: its kind, whether joined, its parts and its name.
inline std::string list_text(const feature_list& list) {
  std::string s;
  for (const feature& f : list.items)
    s += std::string(feature_type_names[static_cast<int>(f.type)]) + (f.joined ? " joined " : " ") +
         parts_text(list.parts_of(f)) + " [" + std::string(list.name_of(f)) + "]\n";
  return s;
}

/// A locus's place as the TSV's feature and gene columns write it: the
/// kinds of types (bit t: feature_type t), then intron; "intergenic" for
/// none; the gene, "." for none.
inline std::string placement_text(unsigned types, bool intron, std::string_view gene) {
  std::string s;
  for (int t = 0; t < feature_type_count; ++t)
    if (types & (1u << t)) s += std::string(s.empty() ? "" : ",") + feature_type_names[t];
  if (intron) s += s.empty() ? "intron" : ",intron";
  return (s.empty() ? "intergenic" : s) + " " + (gene.empty() ? "." : std::string(gene));
}

}  // namespace support

#endif
