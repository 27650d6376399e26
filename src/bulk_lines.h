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

struct bulk_take;
/// For the reading on many threads, which cleans slices of whole lines side
/// by side, each straight into its place: the bytes of [p, p + n) that
/// plain lines drop (their newlines, and when numbered their blanks and
/// digits), so that a slice of plain lines keeps n minus that many bases;
/// and the plain lines at the start of [p, p + avail) taken as
/// take_plain_lines would take them, writing nothing past the bases kept.
std::size_t dropped_bytes(const char* p, std::size_t n, bool numbered);
bulk_take take_plain_lines_exactly(const char* p, std::size_t avail, std::size_t longest, bool numbered, bool fold,
                                   char* dst);

#endif
