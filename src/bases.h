// What a byte of a sequence line is: a base letter kept as it stands, a
// layout byte (white space, digit) dropped, or a refused byte that stops
// the run. Shared by the cleaning and the bulk line reader, whose fast
// paths must agree with it byte for byte.
#ifndef KALMOT_BASES_H
#define KALMOT_BASES_H

#include <array>
#include <string_view>

enum : unsigned char { skipped = 0, kept = 1, refused = 2 };

using byte_table = std::array<unsigned char, 256>;

namespace bases_detail {
constexpr byte_table classes(std::string_view letters) {
  byte_table t{};
  for (auto& c : t) c = refused;
  for (unsigned char c : std::string_view(" \t\n\v\f\r0123456789")) t[c] = skipped;
  for (unsigned char c : letters) t[c] = kept;
  return t;
}
}  // namespace bases_detail

inline constexpr byte_table base_class = bases_detail::classes("ACDGKMNRSTVXacdgkmnrstvx");
/// With --iupac the rest of the IUPAC letters and RNA's U are kept too; they
/// never form a motif, as n does not.
inline constexpr byte_table iupac_base_class = bases_detail::classes("ABCDGHKMNRSTUVWXYabcdghkmnrstuvwxy");

/// With --ignore-case A, C, G and T are stored as a, c, g and t; every other
/// byte as it stands.
inline constexpr byte_table folded_byte = [] {
  byte_table t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (unsigned char c : std::string_view("ACGT")) t[c] = static_cast<unsigned char>(c | 0x20);
  return t;
}();

/// How sequence lines are cleaned: --ignore-case and --iupac.
struct clean_mode {
  bool fold;   // A, C, G, T stored as a, c, g, t
  bool iupac;  // B, H, U, W, Y (either case) kept as bases
};

inline const byte_table& classes_of(clean_mode m) { return m.iupac ? iupac_base_class : base_class; }

#endif
