// Shared declarations of kalmot: the globals every module sees and the entry
// point of each module. Declarations only; each global lives in its owner.
#ifndef KALMOT_IDER_H
#define KALMOT_IDER_H

#include <cstddef>
#include <cstdio>
#include <string_view>

// ---- main: the record being analysed and the open input ----

/// The input as one buffered byte stream (plain or gzip), opened by aprifile.
struct instream;

/// The open input; standard input when the name given was "-".
extern instream* infile;
/// Start of the current record's bases; owned by the reader that made it.
extern char* seq_head;
/// GenBank write position while a record is gathered; else equal to seq_head.
extern char* seq;
/// Number of bases of the current record (the terminator not counted).
extern long len_seq;

// ---- funvarie: opening, reading, the fatal exit, base cleaning ----

/// Thrown by esci instead of ending the process in builds made for fuzzing,
/// so that an error ends the one input and not the fuzzing run.
struct fatal_error {};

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
/// Opens an already open descriptor as a stream; name, used in messages,
/// must outlive it.
instream* apri_fd(int fd, const char* name);

/// Memory for the bases of a record: large blocks are mapped with huge
/// pages where the system has them, and grow without being copied. Each
/// returns nullptr when no memory is left (a block given to bases_realloc
/// then stays as it was). Blocks from here go back through bases_free.
char* bases_alloc(std::size_t size);
char* bases_realloc(char* bases, std::size_t size);
void bases_free(char* bases);

/// Line limits: a read takes at most this many bytes, as fgets with a buffer
/// one byte larger would.
inline constexpr std::size_t riga_gen_max = 255;
inline constexpr std::size_t riga_max = 1000;

/// Next line of at most maxlen bytes, newline included; a longer line comes
/// in pieces, one per call. Empty at the end of input. NUL is an ordinary
/// byte. The view stays valid until the next call on the same stream.
std::string_view leggi_riga(instream* in, std::size_t maxlen);

/// A fast way through long runs of plain sequence lines: takes from the
/// stream the whole lines that follow, as long as each is at most longest
/// bytes, newline included, and holds nothing but a, c, g, t and n in either
/// case (and, when numbered, blanks and digits) before its newline; appends
/// their bases to dst (which has room bytes), adds their number to lines,
/// and returns the bases appended. It may take none; the lines it leaves are
/// read as usual. Reading them one by one would give the same bases and
/// count.
std::size_t take_plain_lines(instream* in, std::size_t longest, bool numbered, char* dst, std::size_t room,
                             long& lines);

/// Appends the bases of riga to sq and returns the address of the terminator
/// written after them. Blanks and digits are skipped; any byte that is not
/// an accepted base letter ends the run with the bad-base message naming
/// line nrighe. sq must have room for riga.size() + clean_slack bytes: the
/// bases are moved sixteen bytes at a time, and a store may reach past the
/// last base kept.
inline constexpr std::size_t clean_slack = 32;
char* clean_seq(std::string_view riga, long nrighe, char* sq);
/// clean_seq for a line that may be something else: when riga holds any
/// byte that is neither a base nor skipped, returns nullptr instead of
/// ending the run (sq then holds nothing of use). A line that cleans can
/// hold no header word, record end or comment mark, since all of those
/// contain refused bytes; so readers try this first on every line.
char* try_clean_seq(std::string_view riga, char* sq);
/// The same through the portable code path only; both give the same result.
char* try_clean_seq_portable(std::string_view riga, char* sq);

/// Whether word stands anywhere in riga (case-sensitive): how every line
/// kind is first recognised.
inline bool contains(std::string_view riga, std::string_view word) {
  return riga.find(word) != std::string_view::npos;
}

/// Pattern pieces for header lines, read as scanf reads them: a literal that
/// must stand at the front, white space, a token of non-white bytes, a
/// signed decimal number (clamped to the range of long, as strtol does).
bool match_literal(std::string_view& rest, std::string_view literal);
std::string_view scan_token(std::string_view& rest);
bool scan_long(std::string_view& rest, long& value);

// ---- read_gen, read_nor, read_fa: one reader per input format ----

/// Reads a GenBank flat file to its end, analysing each record at its "//".
void read_genbank(instream* in);
/// Reads the normal format (SEQUENCE: name, bases, "//") to its end.
void read_normal(instream* in);
/// Reads FASTA to its end; each record is analysed when the next header or
/// the end of input arrives.
void read_fa(instream* in);

// ---- line_store: the bases of the record being gathered ----

/// The line store: the cleaned bases of every sequence line of the record
/// being gathered, in one buffer that grows by doubling. Joining hands the
/// buffer over as the record (seq_head), so bases are never held twice.
struct line {
  char* l;             // the bases, terminated after n of them
  std::size_t n;       // bases stored
  std::size_t cap;     // bytes allocated for l
};
extern line pl;

/// Stores the bases of one sequence line. seq_line is the reader's count of
/// sequence lines in this record, already counting this one: the first line
/// of a record starts the store afresh.
void append_line(std::string_view riga, long nrighe, long seq_line);
/// The fast path of append_line for a line that turns out to hold only bases
/// and skipped bytes and fits the store as it is: returns false, storing
/// nothing, for any other line.
bool append_if_sequence(std::string_view riga, long seq_line);
/// After a sequence line of the current record: stores the plain sequence
/// lines that follow it in the stream at once, counting them in nrighe and
/// seq_line.
void append_plain_lines(instream* in, long& nrighe, long& seq_line);
/// Joins the stored lines into the record, empties the store and runs the
/// three scans under name.
void finish_record(std::string_view name, long n_sequence);
/// Releases the store's memory (and with it the last joined record).
void release_store();
/// Next line for a line-store reader, counted in nrighe; a line of more
/// than 999 bytes ends the run with too_long (filled with the line number
/// and 999).
std::string_view next_store_line(instream* in, long& nrighe, const char* too_long);
/// Room for a sequence name and its terminator.
inline constexpr std::size_t name_room = 100;
/// The name of a header line: the first token after literal, which must
/// open the line, copied into name. A missing name, or one longer than the
/// room, ends the run naming line nrighe.
std::string_view header_name(std::string_view riga, std::string_view literal, char (&name)[name_room], long nrighe);
/// A comment line of the line-store formats: it holds ';' or '#'.
inline bool is_comment(std::string_view riga) { return contains(riga, ";") || contains(riga, "#"); }

// ---- find_rep: the tandem repeat scans ----

/// Writes to out one report line per run of 4 or more adjacent copies of a
/// k-letter motif (k = 2, 3 or 4) of lowercase a, c, g, t in sq, frame by
/// frame. Motifs of one repeated letter are reported only for k = 2.
void scan_repeats(std::FILE* out, std::string_view acc, std::string_view sq, int k);
/// The same through the portable code path only (the default picks the
/// fastest one this processor has); both give the same output.
void scan_repeats_portable(std::FILE* out, std::string_view acc, std::string_view sq, int k);
/// The scans of k = 2, 3 and 4 in turn, found in one pass over sq.
void scan_all(std::FILE* out, std::string_view acc, std::string_view sq);
void scan_all_portable(std::FILE* out, std::string_view acc, std::string_view sq);

/// The three scans of one record, on the len_seq bases of sq, to standard
/// output; readers call them in this order.
void find_din(std::string_view acc, const char* sq);
void find_trin(std::string_view acc, const char* sq);
void find_tetran(std::string_view acc, const char* sq);
/// All three, in order, then a check that standard output took them.
void find_all(std::string_view acc, const char* sq);

#endif
