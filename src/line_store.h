// The line store's internals that its two readers, normal format and
// FASTA, call beside the shared operations of ider.h.
#ifndef KALMOT_LINE_STORE_H
#define KALMOT_LINE_STORE_H

#include <cstddef>
#include <string_view>

#include "name_text.h"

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
/// A line for a line-store reader: its text, or the news that it was a
/// sequence line already stored; neither at the end of input.
struct store_line {
  /// The address an empty text has when the line was stored; a struct of
  /// one view comes back in registers, which matters once per line.
  static inline const char stored_mark[1] = {};
  std::string_view text;
  bool stored() const { return text.data() == stored_mark; }
  bool at_end() const { return text.empty() && !stored(); }
};
/// Next line for a line-store reader, counted in nrighe. Without
/// --long-lines a line of more than 999 bytes ends the run. With it, lines
/// of any length: one longer than a stream piece that holds nothing but
/// bases and skipped bytes is cleaned piece by piece into the store as it
/// streams in (as sequence line seq_line + 1, counted in seq_line) and comes
/// back stored, so that no line buffer beside the record is needed; any
/// other line comes back whole.
store_line next_store_line(instream* in, long& nrighe, long& seq_line, too_long_wording wording);

/// The longest sequence name taken without --long-names.
inline constexpr std::size_t name_most = 99;
/// The name of a header line: the first token after literal, which must
/// open the line, copied into name. A missing name, or (without
/// --long-names) one longer than name_most, ends the run naming line nrighe.
std::string_view header_name(std::string_view riga, std::string_view literal, name_text& name, long nrighe);
/// A comment line of the line-store formats: it holds ';' or '#'.
bool is_comment(std::string_view riga);

#endif
