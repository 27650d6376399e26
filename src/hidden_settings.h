// The hidden environment settings that tests give (piece sizes, the wide
// reading) are lists of sizes; this reads one of them.
#ifndef KALMOT_HIDDEN_SETTINGS_H
#define KALMOT_HIDDEN_SETTINGS_H

#include <cstddef>
#include <cstdlib>

/// Reads a decimal size at p into out and moves p past it; false, with
/// neither changed, where none is there, or for 0 unless zero_too.
inline bool read_size(const char*& p, std::size_t& out, bool zero_too = false) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(p, &end, 10);
  if (end == p || (v == 0 && !zero_too)) return false;
  out = static_cast<std::size_t>(v);
  p = end;
  return true;
}

#endif
