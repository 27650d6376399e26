// Header lines are read as a scanf pattern would read them: a literal that
// must open the line, white space, a token of non-white bytes, a signed
// decimal number. Each piece consumes what it matched from rest.
#ifndef KALMOT_PATTERNS_H
#define KALMOT_PATTERNS_H

#include <string_view>

/// White space as the C locale has it: blank, tab to carriage return.
inline bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Whether word stands anywhere in riga (case-sensitive): how every line
/// kind is first recognised.
inline bool contains(std::string_view riga, std::string_view word) {
  return riga.find(word) != std::string_view::npos;
}

bool match_literal(std::string_view& rest, std::string_view literal);
/// Skips white space, then takes the token up to the next white byte.
std::string_view scan_token(std::string_view& rest);
/// Skips white space, then takes a signed decimal number, clamped to the
/// range of long as strtol clamps it. False when no digit follows.
bool scan_long(std::string_view& rest, long& value);

#endif
