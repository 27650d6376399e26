// The line store: the cleaned bases of every sequence line of the record
// being gathered by the normal-format and FASTA readers, whose records
// announce no length, in one buffer that grows by doubling. Finishing a
// record hands out a view of that buffer (bases are never held twice), and
// the next record is gathered in the same buffer.
#ifndef KALMOT_LINE_STORE_H
#define KALMOT_LINE_STORE_H

#include <cstddef>
#include <string_view>

#include "name_text.h"
#include "record_reader.h"

#include "instream.h"

/// With --long-lines the stream hands out lines in pieces of this many bytes.
/// Fuzzing builds take short ones, so that short inputs go through the
/// piece-by-piece reading too; what a reader sees never depends on the size.
#ifdef KALMOT_SHORT_PIECES
inline constexpr std::size_t long_piece = 64;
#else
inline constexpr std::size_t long_piece = longest_piece;
#endif
static_assert(long_piece <= longest_piece && long_piece <= stream_capacity / 2,
              "a piece must fit after the carried-over text");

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

class line_store {
 public:
  /// header_literal: what opens a header line of the reader's format.
  line_store(const read_settings& settings, std::string_view header_literal)
      : settings_(settings), header_literal_(header_literal) {}
  line_store(const line_store&) = delete;
  line_store& operator=(const line_store&) = delete;
  ~line_store();

  /// Next line, counted in line_no. Without --long-lines a line of more
  /// than 999 bytes ends the run. With it, lines of any length: one longer
  /// than a stream piece that holds nothing but bases and skipped bytes is
  /// cleaned piece by piece into the store as it streams in (as sequence
  /// line seq_line + 1, counted in seq_line) and comes back stored, so that
  /// no line buffer beside the record is needed; any other line comes back
  /// whole.
  store_line next_line(instream* in, long& line_no, long& seq_line, too_long_wording wording);

  /// Stores the bases of one sequence line. seq_line is the reader's count
  /// of sequence lines in this record, already counting this one: the
  /// first line of a record starts the store afresh.
  void append_line(std::string_view line, long line_no, long seq_line);
  /// The fast path of append_line for a line that turns out to hold only
  /// bases and skipped bytes and fits the store as it is: returns false,
  /// storing nothing, for any other line.
  bool append_if_sequence(std::string_view line, long seq_line);
  /// After a sequence line of the current record: stores the plain
  /// sequence lines that follow it in the stream at once, counting them in
  /// line_no and seq_line.
  void append_plain_lines(instream* in, long& line_no, long& seq_line);

  /// The stored bases as the record n_sequence, and the store emptied for
  /// the next one; the view stays valid until the store is written again.
  std::string_view finish_record(long n_sequence);

 private:
  void make_room(std::size_t more, long line_no);
  store_line next_long_line(instream* in, long& line_no, long& seq_line);
  store_line long_line(instream* in, std::string_view piece, long line_no, long& seq_line);
  void keep_odd(std::string_view piece, long line_no);
  void read_through(instream* in, long line_no);

  read_settings settings_;
  std::string_view header_literal_;
  char* bases_ = nullptr;  // terminated after size_ of them
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // A long line that is no plain sequence line, put back together as far
  // as a reader needs it.
  char* odd_ = nullptr;
  std::size_t odd_size_ = 0;
  std::size_t odd_capacity_ = 0;
};

/// The longest sequence name taken without --long-names.
inline constexpr std::size_t name_most = 99;
/// The name of a header line: the first token after literal, which must
/// open the line, copied into name. A missing name, or (without
/// long_names) one longer than name_most, ends the run naming line line_no.
std::string_view header_name(std::string_view line, std::string_view literal, name_text& name, long line_no,
                             bool long_names);
/// A comment line of the line-store formats: it holds ';' or '#'.
bool is_comment(std::string_view line);

#endif
