// The line store: gathers the cleaned bases of the record being read by the
// normal-format and FASTA readers, whose records announce no length. It owns
// one buffer that grows by doubling; joining a record hands that buffer over
// as seq_head, so no record is ever held twice, and the next record reuses it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "line_store.h"

#include "bulk_lines.h"
#include "ider.h"
#include "instream.h"
#include "options.h"
#include "patterns.h"
#include "progress.h"
#include "record_memory.h"

line pl = {nullptr, 0, 0};

namespace {

constexpr std::size_t first_capacity = std::size_t{1} << 16;

// With --long-lines the stream hands out lines in pieces of this many bytes.
// Fuzzing builds take short ones, so that short inputs go through the
// piece-by-piece reading too; what a reader sees never depends on the size.
#ifdef KALMOT_SHORT_PIECES
constexpr std::size_t long_piece = 64;
#else
constexpr std::size_t long_piece = longest_piece;
#endif
static_assert(long_piece <= longest_piece && long_piece <= stream_capacity / 2,
              "a piece must fit after the carried-over text");

bool ends_line(std::string_view piece) { return piece.size() < long_piece || piece.back() == '\n'; }

// A long line that is no plain sequence line, put back together: its pieces
// from the first that does not clean, after the last bytes of the piece
// before (clean ones, so they hold no header word or comment mark, but for
// the S of a SEQUENCE cut in two; and the bad-base message shows the three
// bytes before a bad one).
struct odd_line {
  char* text = nullptr;
  std::size_t size = 0;
  std::size_t cap = 0;
  void add(std::string_view piece, long nrighe) {
    if (piece.empty()) return;
    if (size + piece.size() > cap) {
      std::size_t grown = cap ? cap : long_piece;
      while (grown < size + piece.size()) grown *= 2;
      char* p = static_cast<char*>(std::realloc(text, grown));
      if (!p) escif("No Memory for allocation of %ld line!", nrighe);
      text = p;
      cap = grown;
    }
    std::memcpy(text + size, piece.data(), piece.size());
    size += piece.size();
  }
};
odd_line odd;


void make_room(std::size_t more, long nrighe) {
  std::size_t need = pl.n + more + 1;
  if (need <= pl.cap) return;
  std::size_t grown = pl.cap ? pl.cap : first_capacity;
  while (grown < need) grown *= 2;
  char* p = bases_realloc(pl.l, grown);
  if (!p) escif("No Memory for allocation of %ld line!", nrighe);
  // The last joined record lives in the store until the next one is
  // joined: its globals follow the block wherever it moves.
  if (seq_head == pl.l) seq_head = seq = p;
  pl.l = p;
  pl.cap = grown;
}

}  // namespace

void append_line(std::string_view riga, long nrighe, long seq_line) {
  // The first sequence line of a record starts afresh; in FASTA this drops
  // lines read before the first header.
  if (seq_line == 1) pl.n = 0;
  make_room(riga.size() + clean_slack, nrighe);
  char* end = clean_seq(riga, nrighe, pl.l + pl.n);
  pl.n = static_cast<std::size_t>(end - pl.l);
  len_seq = static_cast<long>(pl.n);
}

bool append_if_sequence(std::string_view riga, long seq_line) {
  // The store grows only for a line known to be a sequence line: one that
  // does not fit now takes the usual way.
  if (pl.n + riga.size() + clean_slack + 1 > pl.cap) return false;
  char* end = try_clean_seq(riga, pl.l + pl.n);
  if (!end) return false;
  std::size_t kept = static_cast<std::size_t>(end - (pl.l + pl.n));
  if (seq_line == 1 && pl.n > 0) {
    // Lines read before the first header give way to the record's own.
    std::memmove(pl.l, pl.l + pl.n, kept + 1);
    pl.n = 0;
  }
  pl.n += kept;
  len_seq = static_cast<long>(pl.n);
  return true;
}

void append_plain_lines(instream* in, long& nrighe, long& seq_line) {
  // Only the room there is: the store grows on the lines read one by one,
  // at the same line whichever way the lines before it came.
  long lines = 0;
  pl.n += take_plain_lines(in, riga_max - 1, false, pl.l + pl.n, pl.cap - pl.n - 1, lines);
  pl.l[pl.n] = '\0';
  len_seq = static_cast<long>(pl.n);
  nrighe += lines;
  seq_line += lines;
}

void finish_record(std::string_view name, long n_sequence) {
  if (!pl.l) {
    pl.l = bases_alloc(first_capacity);
    if (!pl.l) escif("No Memory for allocation of %ld sequence!", n_sequence);
    pl.cap = first_capacity;
  }
  pl.l[pl.n] = '\0';
  seq_head = seq = pl.l;
  len_seq = static_cast<long>(pl.n);
  pl.n = 0;
  find_all(name, seq_head);
  progress_record(len_seq);
}

void release_store() {
  if (seq_head == pl.l) seq_head = seq = nullptr;
  bases_free(pl.l);
  pl = {nullptr, 0, 0};
  std::free(odd.text);
  odd = {};
}

namespace {

constexpr std::size_t kept_before = 8;

[[gnu::noinline]] store_line long_line(instream* in, std::string_view piece, long nrighe, long& seq_line) {
  const std::size_t start = pl.n;  // where the line's bases begin
  char before[kept_before];
  std::size_t n_before = 0;
  for (;;) {
    make_room(piece.size() + clean_slack, nrighe);
    char* end = try_clean_seq(piece, pl.l + pl.n);
    if (!end) break;
    pl.n = static_cast<std::size_t>(end - pl.l);
    n_before = std::min(piece.size(), kept_before);
    std::memcpy(before, piece.data() + piece.size() - n_before, n_before);
    if (ends_line(piece) || (piece = leggi_riga(in, long_piece)).empty()) {
      // The first sequence line of a record starts it afresh, as
      // append_line does.
      if (++seq_line == 1 && start > 0) {
        std::memmove(pl.l, pl.l + start, pl.n - start);
        pl.n -= start;
      }
      pl.l[pl.n] = '\0';
      len_seq = static_cast<long>(pl.n);
      return {{store_line::stored_mark, 0}};
    }
  }
  pl.n = start;
  len_seq = static_cast<long>(pl.n);
  odd.size = 0;
  odd.add({before, n_before}, nrighe);
  odd.add(piece, nrighe);
  while (!ends_line(piece) && !(piece = leggi_riga(in, long_piece)).empty()) odd.add(piece, nrighe);
  return {{odd.text, odd.size}};
}

}  // namespace

// Kept out of the usual path, which runs once per line of every file.
[[gnu::noinline]] store_line next_long_store_line(instream* in, long& nrighe, long& seq_line) {
  std::string_view riga = leggi_riga(in, long_piece);
  if (riga.empty()) return {};
  ++nrighe;
  if (ends_line(riga)) return {riga};
  return long_line(in, riga, nrighe, seq_line);
}

store_line next_store_line(instream* in, long& nrighe, long& seq_line, too_long_wording wording) {
  if (opts.long_lines) [[unlikely]]
    return next_long_store_line(in, nrighe, seq_line);
  std::string_view riga = leggi_riga(in, riga_max);
  if (riga.empty()) return {};
  ++nrighe;
  if (riga.size() > riga_max - 1) [[unlikely]] {
    const int most = static_cast<int>(riga_max - 1);
    if (wording == too_long_wording::normal) escif("Line %ld must be not longer than %d", nrighe, most);
    escif("Line %ld must not be longer than %d", nrighe, most);
  }
  return {riga};
}

bool is_comment(std::string_view riga) { return contains(riga, ";") || contains(riga, "#"); }

std::string_view header_name(std::string_view riga, std::string_view literal, name_text& name, long nrighe) {
  std::string_view rest = riga;
  std::string_view token = match_literal(rest, literal) ? scan_token(rest) : std::string_view();
  if (token.empty()) escif("reading sequence name. Line %ld", nrighe);
  if (token.size() > name_most && !opts.long_names)
    escif("Sequence name longer than %d characters. Line %ld", static_cast<int>(name_most), nrighe);
  return name.keep(token, nrighe);
}
