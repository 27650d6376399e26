#include "line_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bulk_lines.h"
#include "clean.h"
#include "fatal.h"
#include "instream.h"
#include "patterns.h"
#include "record_memory.h"

namespace {

constexpr std::size_t first_capacity = std::size_t{1} << 16;

bool ends_line(std::string_view piece) { return piece.size() < long_piece || piece.back() == '\n'; }

// The bytes of a line's end kept from one piece to the next, for a long line
// that turns out to be no plain sequence line.
constexpr std::size_t kept_before = 8;

}  // namespace

line_store::~line_store() {
  bases_free(bases_);
  std::free(odd_);
}

void line_store::make_room(std::size_t more, long line_no) {
  std::size_t need = size_ + more + 1;
  if (need <= capacity_) return;
  std::size_t grown = capacity_ ? capacity_ : first_capacity;
  while (grown < need) grown *= 2;
  char* p = bases_realloc(bases_, grown);
  if (!p) fatalf("No Memory for allocation of %ld line!", line_no);
  bases_ = p;
  capacity_ = grown;
}

void line_store::append_line(std::string_view line, long line_no, long seq_line) {
  // The first sequence line of a record starts afresh; in FASTA this drops
  // lines read before the first header.
  if (seq_line == 1) size_ = 0;
  make_room(line.size() + clean_slack, line_no);
  char* end = clean_line(line, line_no, bases_ + size_, settings_.cleaning);
  size_ = static_cast<std::size_t>(end - bases_);
}

bool line_store::append_if_sequence(std::string_view line, long seq_line) {
  // The store grows only for a line known to be a sequence line: one that
  // does not fit now takes the usual way.
  if (size_ + line.size() + clean_slack + 1 > capacity_) return false;
  char* end = try_clean_line(line, bases_ + size_, settings_.cleaning);
  if (!end) return false;
  std::size_t kept = static_cast<std::size_t>(end - (bases_ + size_));
  if (seq_line == 1 && size_ > 0) {
    // Lines read before the first header give way to the record's own.
    std::memmove(bases_, bases_ + size_, kept + 1);
    size_ = 0;
  }
  size_ += kept;
  return true;
}

void line_store::append_plain_lines(instream* in, long& line_no, long& seq_line) {
  // Only the room there is: the store grows on the lines read one by one,
  // at the same line whichever way the lines before it came.
  long lines = 0;
  size_ += take_plain_lines(in, longest_line - 1, false, settings_.cleaning.fold, bases_ + size_,
                            capacity_ - size_ - 1, lines);
  bases_[size_] = '\0';
  line_no += lines;
  seq_line += lines;
}

std::string_view line_store::finish_record(long n_sequence) {
  if (!bases_) {
    bases_ = bases_alloc(first_capacity);
    if (!bases_) fatalf("No Memory for allocation of %ld sequence!", n_sequence);
    capacity_ = first_capacity;
  }
  bases_[size_] = '\0';
  const std::string_view bases(bases_, size_);
  size_ = 0;
  return bases;
}

void line_store::keep_odd(std::string_view piece, long line_no) {
  if (piece.empty()) return;
  if (odd_size_ + piece.size() > odd_capacity_) {
    std::size_t grown = odd_capacity_ ? odd_capacity_ : long_piece;
    while (grown < odd_size_ + piece.size()) grown *= 2;
    char* p = static_cast<char*>(std::realloc(odd_, grown));
    if (!p) fatalf("No Memory for allocation of %ld line!", line_no);
    odd_ = p;
    odd_capacity_ = grown;
  }
  std::memcpy(odd_ + odd_size_, piece.data(), piece.size());
  odd_size_ += piece.size();
}

// A long line that is no plain sequence line is put back together from the
// first piece that does not clean, after the last bytes of the piece before
// (clean ones, so they hold no header word or comment mark, but for the S of
// a SEQUENCE cut in two; and the bad-base message shows the three bytes
// before a bad one).
[[gnu::noinline]] store_line line_store::long_line(instream* in, std::string_view piece, long line_no,
                                                   long& seq_line) {
  const std::size_t start = size_;  // where the line's bases begin
  char before[kept_before];
  std::size_t n_before = 0;
  for (;;) {
    make_room(piece.size() + clean_slack, line_no);
    char* end = try_clean_line(piece, bases_ + size_, settings_.cleaning);
    if (!end) break;
    size_ = static_cast<std::size_t>(end - bases_);
    n_before = std::min(piece.size(), kept_before);
    std::memcpy(before, piece.data() + piece.size() - n_before, n_before);
    if (ends_line(piece) || (piece = read_line(in, long_piece)).empty()) {
      // The first sequence line of a record starts it afresh, as
      // append_line does.
      if (++seq_line == 1 && start > 0) {
        std::memmove(bases_, bases_ + start, size_ - start);
        size_ -= start;
      }
      bases_[size_] = '\0';
      return {{store_line::stored_mark, 0}};
    }
  }
  size_ = start;
  odd_size_ = 0;
  keep_odd({before, n_before}, line_no);
  keep_odd(piece, line_no);
  // The first refused byte, which a bad-base message shows, is in that
  // piece; more is kept only while a header's name may still be running.
  pattern_watch name(header_literal_, 1);
  name.see({odd_, odd_size_});
  while (!ends_line(piece) && !name.done() && !(piece = read_line(in, long_piece)).empty()) {
    keep_odd(piece, line_no);
    name.see(piece);
  }
  if (!ends_line(piece)) read_through(in, line_no);
  return {{odd_, odd_size_}};
}

// The rest of a long line that no reader needs byte for byte (a comment, a
// header's description) is read through in pieces; what is kept of it is
// each mark a reader looks for anywhere in a line, so that the line kept
// is taken as the whole line would be.
void line_store::read_through(instream* in, long line_no) {
  constexpr std::string_view marks[] = {">", ";", "#", "SEQUENCE", "//"};
  mark_watch seen(marks, {odd_, odd_size_});
  for (std::string_view piece; !(piece = read_line(in, long_piece)).empty();) {
    seen.see(piece);
    if (ends_line(piece)) break;
  }
  // Each mark stands apart, so that no two of them make a third.
  for (std::size_t m = 0; m < std::size(marks); ++m) {
    if (!seen.found(m)) continue;
    keep_odd(" ", line_no);
    keep_odd(marks[m], line_no);
  }
}

// Kept out of the usual path, which runs once per line of every file.
[[gnu::noinline]] store_line line_store::next_long_line(instream* in, long& line_no, long& seq_line) {
  std::string_view line = read_line(in, long_piece);
  if (line.empty()) return {};
  ++line_no;
  if (ends_line(line)) return {line};
  return long_line(in, line, line_no, seq_line);
}

store_line line_store::next_line(instream* in, long& line_no, long& seq_line, too_long_wording wording) {
  if (settings_.long_lines) [[unlikely]]
    return next_long_line(in, line_no, seq_line);
  std::string_view line = read_line(in, longest_line);
  if (line.empty()) return {};
  ++line_no;
  if (line.size() > longest_line - 1) [[unlikely]] {
    const int most = static_cast<int>(longest_line - 1);
    if (wording == too_long_wording::normal) fatalf("Line %ld must be not longer than %d", line_no, most);
    fatalf("Line %ld must not be longer than %d", line_no, most);
  }
  return {line};
}

bool is_comment(std::string_view line) { return contains(line, ";") || contains(line, "#"); }

std::string_view header_name(std::string_view line, std::string_view literal, name_text& name, long line_no,
                             bool long_names) {
  std::string_view rest = line;
  std::string_view token = match_literal(rest, literal) ? scan_token(rest) : std::string_view();
  if (token.empty()) fatalf("reading sequence name. Line %ld", line_no);
  if (token.size() > name_most && !long_names)
    fatalf("Sequence name longer than %d characters. Line %ld", static_cast<int>(name_most), line_no);
  return name.keep(token, line_no);
}
