// Cleaning a sequence line down to its bases, as the byte classes of
// bases.h say: letters kept, layout bytes dropped, anything else refused.
#ifndef KALMOT_CLEAN_H
#define KALMOT_CLEAN_H

#include <cstddef>
#include <string_view>

#include "bases.h"

/// The room a cleaned line needs beyond its own bytes: the bases are moved
/// many bytes at a time, and a store may reach past the last base kept.
inline constexpr std::size_t clean_slack = 32;

/// Appends the bases of line to out and returns the address of the
/// terminator written after them. Any refused byte ends the run with the
/// bad-base message naming line line_no. out must have room for
/// line.size() + clean_slack bytes.
char* clean_line(std::string_view line, long line_no, char* out, clean_mode mode);
/// clean_line for a line that may be something else: when line holds a
/// refused byte, returns nullptr instead of ending the run (out then holds
/// nothing of use). A line that cleans holds no header word, record end or
/// comment mark, since all of those contain refused bytes; so readers try
/// this first on every line.
char* try_clean_line(std::string_view line, char* out, clean_mode mode);

#endif
