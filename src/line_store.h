// The line store's internals that its two readers, normal format and
// FASTA, call beside the shared operations of ider.h.
#ifndef KALMOT_LINE_STORE_H
#define KALMOT_LINE_STORE_H

#include <cstddef>
#include <string_view>

struct instream;

/// The line store: the cleaned bases of every sequence line of the record
/// being gathered, in one buffer that grows by doubling. Joining hands the
/// buffer over as the record (seq_head), so bases are never held twice.
struct line {
  char* l;          // the bases, terminated after n of them
  std::size_t n;    // bases stored
  std::size_t cap;  // bytes allocated for l
};
extern line pl;

/// The fast path of append_line for a line that turns out to hold only
/// bases and skipped bytes and fits the store as it is: returns false,
/// storing nothing, for any other line.
bool append_if_sequence(std::string_view riga, long seq_line);
/// After a sequence line of the current record: stores the plain sequence
/// lines that follow it in the stream at once, counting them in nrighe and
/// seq_line.
void append_plain_lines(instream* in, long& nrighe, long& seq_line);
/// Releases the store's memory (and with it the last joined record).
void release_store();

/// How a line-store reader words the message for a line over its limit.
enum class too_long_wording { normal, fasta };
/// Next line for a line-store reader, counted in nrighe; a line of more
/// than 999 bytes ends the run.
std::string_view next_store_line(instream* in, long& nrighe, too_long_wording wording);

/// Room for a sequence name and its terminator.
inline constexpr std::size_t name_room = 100;
/// The name of a header line: the first token after literal, which must
/// open the line, copied into name. A missing name, or one longer than the
/// room, ends the run naming line nrighe.
std::string_view header_name(std::string_view riga, std::string_view literal, char (&name)[name_room], long nrighe);
/// A comment line of the line-store formats: it holds ';' or '#'.
bool is_comment(std::string_view riga);

#endif
