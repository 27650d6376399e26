// The shared interface of kalmot: the globals that describe the open input
// and the record being analysed, and the entry points through which the
// modules meet. Declarations only; each global lives in its owner, and a
// module's own internals are declared in that module's header.
#ifndef KALMOT_IDER_H
#define KALMOT_IDER_H

#include <cstddef>
#include <string_view>

/// The input as one buffered byte stream (see instream.h).
struct instream;

// ---- main: the record being analysed and the open input ----

/// The open input; standard input when the name given was "-".
extern instream* infile;
/// Start of the current record's bases; owned by the reader that made it.
extern char* seq_head;
/// GenBank write position while a record is gathered; else equal to seq_head.
extern char* seq;
/// Number of bases of the current record (the terminator not counted).
extern long len_seq;

// ---- funvarie: opening the input, the fatal exit, base cleaning ----

/// Writes "\nERROR: msg\n" to standard error and ends the run with status
/// 255, after flushing the report lines already written. Never returns.
[[noreturn]] void esci(const char* msg);
/// esci with a printf-style message.
[[noreturn]] void escif(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Opens inpath ("-" is standard input) and stores the stream in infile.
/// A missing name is the usage error; an unopenable one "Cannot open file".
instream* aprifile(const char* inpath);
/// Closes the stream (standard input included) and releases its buffers.
void chiudifile(instream* in);

/// Appends the bases of riga to sq and returns the address of the terminator
/// written after them. Blanks and digits are skipped; any byte that is not
/// an accepted base letter ends the run with the bad-base message naming
/// line nrighe. --iupac accepts more letters and --ignore-case stores A, C,
/// G, T as a, c, g, t (see bases.h). sq must have room for riga.size() + clean_slack bytes: the
/// bases are moved many bytes at a time, and a store may reach past the
/// last base kept.
inline constexpr std::size_t clean_slack = 32;
char* clean_seq(std::string_view riga, long nrighe, char* sq);
/// clean_seq for a line that may be something else: when riga holds any
/// byte that is neither a base nor skipped, returns nullptr instead of
/// ending the run (sq then holds nothing of use). A line that cleans can
/// hold no header word, record end or comment mark, since all of those
/// contain refused bytes; so readers try this first on every line.
char* try_clean_seq(std::string_view riga, char* sq);

// ---- read_gen, read_nor, read_fa: one reader per input format ----

/// Reads a GenBank flat file to its end, analysing each record at its "//".
void read_genbank(instream* in);
/// Reads the normal format (SEQUENCE: name, bases, "//") to its end.
void read_normal(instream* in);
/// Reads FASTA to its end; each record is analysed when the next header or
/// the end of input arrives.
void read_fa(instream* in);

// ---- line_store: the bases of a record that announces no length ----

/// Stores the bases of one sequence line. seq_line is the reader's count of
/// sequence lines in this record, already counting this one: the first line
/// of a record starts the store afresh.
void append_line(std::string_view riga, long nrighe, long seq_line);
/// Joins the stored lines into the record, empties the store and runs the
/// three scans under name.
void finish_record(std::string_view name, long n_sequence);

// ---- find_rep: the tandem repeat scans ----

/// The three scans of one record, on the len_seq bases of sq, to standard
/// output; readers call them in this order.
void find_din(std::string_view acc, const char* sq);
void find_trin(std::string_view acc, const char* sq);
void find_tetran(std::string_view acc, const char* sq);
/// All three, in order, then a check that standard output took them.
void find_all(std::string_view acc, const char* sq);

#endif
