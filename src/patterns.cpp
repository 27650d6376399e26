/*
 * Takes a header line apart from the left by shortening the caller's view, so calls must follow
 * the order of the fields. Nothing is copied: a token points into the line and lives only as long
 * as its bytes.
 */
#include "patterns.h"

#include <climits>
#include <cstddef>

namespace {

void skip_white(std::string_view& rest) {
  std::size_t i = 0;
  while (i < rest.size() && is_white(static_cast<unsigned char>(rest[i]))) ++i;
  rest.remove_prefix(i);
}

}  // namespace

bool match_literal(std::string_view& rest, std::string_view literal) {
  if (!rest.starts_with(literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

// The token is empty when nothing but white space is left.
std::string_view scan_token(std::string_view& rest) {
  skip_white(rest);
  std::size_t i = 0;
  while (i < rest.size() && !is_white(static_cast<unsigned char>(rest[i]))) ++i;
  std::string_view token = rest.substr(0, i);
  rest.remove_prefix(i);
  return token;
}

// On failure value is untouched and a lone sign stays in rest, but the white space before it is
// gone.
bool scan_long(std::string_view& rest, long& value) {
  skip_white(rest);
  std::size_t i = 0;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  std::size_t first_digit = i;
  // Accumulate towards the sign so that LONG_MIN itself is reachable.
  long v = 0;
  bool clamped = false;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    int d = rest[i] - '0';
    // Digits after the overflow are still consumed, so none is left for the next scan.
    if (clamped) continue;
    long next;
    if (negative ? __builtin_mul_overflow(v, 10, &next) || __builtin_sub_overflow(next, d, &next)
                 : __builtin_mul_overflow(v, 10, &next) || __builtin_add_overflow(next, d, &next)) {
      clamped = true;
      v = negative ? LONG_MIN : LONG_MAX;
      continue;
    }
    v = next;
  }
  if (i == first_digit) return false;
  rest.remove_prefix(i);
  value = v;
  return true;
}
