// The bulk line reader: a fast way through the long runs of plain sequence
// lines that make up most of a genome file, straight from the stream's
// buffer.
#ifndef KALMOT_BULK_LINES_H
#define KALMOT_BULK_LINES_H

#include <cstddef>

struct instream;

/// Takes from the stream the whole lines that follow, as long as each is at
/// most longest bytes, newline included, and holds nothing but a, c, g, t
/// and n in either case (and, when numbered, blanks and digits) before its
/// newline; appends their bases to dst (A, C, G, T made lowercase when
/// fold, as --ignore-case asks), adds their number to lines, and returns
/// the bases appended. dst has room bytes, of which the last
/// clean_slack are never filled. It may take none; the lines it leaves are
/// read as usual. Reading them one by one would give the same bases and
/// count.
std::size_t take_plain_lines(instream* in, std::size_t longest, bool numbered, bool fold, char* dst,
                             std::size_t room, long& lines);

#endif
