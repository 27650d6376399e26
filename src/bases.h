// What a byte of a sequence line is: a base letter kept as it stands, a
// layout byte (white space, digit) dropped, or a refused byte that stops
// the run. Shared by the cleaning and the bulk line reader, whose fast
// paths must agree with it byte for byte.
#ifndef KALMOT_BASES_H
#define KALMOT_BASES_H

#include <array>
#include <string_view>

enum : unsigned char { skipped = 0, kept = 1, refused = 2 };

inline constexpr std::array<unsigned char, 256> base_class = [] {
  std::array<unsigned char, 256> t{};
  for (auto& c : t) c = refused;
  for (unsigned char c : std::string_view(" \t\n\v\f\r0123456789")) t[c] = skipped;
  for (unsigned char c : std::string_view("ACDGKMNRSTVXacdgkmnrstvx")) t[c] = kept;
  return t;
}();

#endif
