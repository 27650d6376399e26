// What the tests and fuzz targets reach beyond the program's own interface:
// the portable twin of every vector path, so that both can be run on one
// machine and compared.
#ifndef KALMOT_TEST_HOOKS_H
#define KALMOT_TEST_HOOKS_H

#include <cstddef>
#include <string_view>

#include "bases.h"

struct instream;
struct record;
struct scan_settings;
class row_sink;

/// try_clean_line through the byte table only.
char* try_clean_line_portable(std::string_view line, char* out, clean_mode mode);
/// take_plain_lines through the portable path only.
std::size_t take_plain_lines_portable(instream* in, std::size_t longest, bool numbered, bool fold, char* dst,
                                      std::size_t room, long& lines);
/// scan_record with the period masks made a word at a time.
void scan_record_portable(const record& r, const scan_settings& settings, row_sink& out);

#endif
