// What the tests and fuzz targets reach beyond the program's own interface:
// the portable twin of every vector path, so that both can be run on one
// machine and compared, and the exception that a fuzzing build's esci
// throws.
#ifndef KALMOT_TEST_HOOKS_H
#define KALMOT_TEST_HOOKS_H

#include <cstddef>
#include <cstdio>
#include <string_view>

struct instream;

/// Thrown by esci instead of ending the process in builds made for fuzzing
/// (KALMOT_FATAL_THROWS), so that an error ends one input, not the run.
struct fatal_error {};

/// try_clean_seq through the byte table only.
char* try_clean_seq_portable(std::string_view riga, char* sq);
/// take_plain_lines through the portable path only.
std::size_t take_plain_lines_portable(instream* in, std::size_t longest, bool numbered, char* dst, std::size_t room,
                                      long& lines);
/// scan_record, scan_repeats and scan_all with the period masks made a word
/// at a time.
struct scan_settings;
void scan_record_portable(std::FILE* out, std::string_view acc, std::string_view sq, const scan_settings& settings);
void scan_repeats_portable(std::FILE* out, std::string_view acc, std::string_view sq, int k);
void scan_all_portable(std::FILE* out, std::string_view acc, std::string_view sq);

#endif
