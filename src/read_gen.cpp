// The GenBank reader: the LOCUS line gives a record's length and a buffer of
// that size, ACCESSION its name, ORIGIN opens the sequence section and "//"
// closes it, when the bases are counted against the length and scanned.
#include <cstdlib>
#include <cstring>

#include "bulk_lines.h"
#include "ider.h"
#include "instream.h"
#include "name_text.h"
#include "options.h"
#include "patterns.h"
#include "progress.h"
#include "record_memory.h"

namespace {

// The longest locus name and accession taken without --long-names.
constexpr int locus_most = 29;
constexpr int accession_most = 15;

bool name_fits(std::string_view token, int most) {
  return opts.long_names || token.size() <= static_cast<std::size_t>(most);
}

struct genbank_state {
  long nrighe = 0;
  bool in_seq = false;
  long base_count = 0;  // bases in the record buffer
  long n_accession = 0;
  name_text locus;
  name_text accession;
};

// "LOCUS %s %ld": both the name and the length must be there.
bool parse_locus(std::string_view riga, std::string_view& name, long& length) {
  std::string_view rest = riga;
  if (!match_literal(rest, "LOCUS")) return false;
  name = scan_token(rest);
  return !name.empty() && scan_long(rest, length);
}

// Makes the record buffer an empty one for len_seq bases. The previous
// record's buffer is resized rather than given back and made anew, so that
// its pages, already in memory, serve again. Pages are touched only as bases
// arrive: a length far beyond the bases given costs address space, not
// memory.
void new_record_buffer(genbank_state& st) {
  char* resized = bases_realloc(seq_head, static_cast<std::size_t>(len_seq) + clean_slack);
  if (!resized) {
    if (st.n_accession == 0) esci("No Memory for allocation of first sequence!");
    escif("No Memory for allocation of  sequence (%ld line)!", st.nrighe);
  }
  seq_head = seq = resized;
  seq_head[0] = '\0';
  st.base_count = 0;
}

void locus_line(genbank_state& st, std::string_view riga) {
  std::string_view name;
  long length = 0;
  if (!parse_locus(riga, name, length)) return;
  if (!name_fits(name, locus_most)) escif("Locus name longer than %d characters. Line %ld", locus_most, st.nrighe);
  st.locus.keep(name, st.nrighe);
  len_seq = length;
  if (len_seq <= 0) esci("Sequence length <= 0");
  new_record_buffer(st);
}

void accession_line(genbank_state& st, std::string_view riga) {
  std::string_view rest = riga;
  if (!match_literal(rest, "ACCESSION")) return;
  std::string_view token = scan_token(rest);
  if (token.empty()) return;
  if (!name_fits(token, accession_most))
    escif("Accession longer than %d characters. Line %ld", accession_most, st.nrighe);
  st.accession.keep(token, st.nrighe);
  ++st.n_accession;
}

// Bases the record buffer can still take; none before any LOCUS line.
long room_left(const genbank_state& st) { return seq_head ? len_seq - st.base_count : 0; }

// The buffer never takes more than len_seq bases: a line that would bring
// the count past it ends the run at once (after its own bad bases, if any).
void sequence_line(genbank_state& st, std::string_view riga) {
  const long room = room_left(st);
  if (static_cast<long>(riga.size()) <= room) {
    seq = clean_seq(riga, st.nrighe, seq);
  } else {
    char bases[riga_gen_max + clean_slack];
    long kept = clean_seq(riga, st.nrighe, bases) - bases;
    if (kept > room) esci("Basecount != predicted");
    if (kept > 0) {
      std::memcpy(seq, bases, static_cast<std::size_t>(kept) + 1);
      seq += kept;
    }
  }
  st.base_count = seq - seq_head;
}

void record_end(genbank_state& st) {
  st.in_seq = false;
  seq = seq_head;
  if (st.base_count != (seq_head ? len_seq : 0)) esci("Basecount != predicted");
  // Before any ACCESSION line the record goes by its locus name.
  find_all(st.n_accession > 0 ? st.accession.view() : st.locus.view(), seq_head);
  progress_record(len_seq);
}

// Inside a section, a line of nothing but bases, blanks and digits is a
// sequence line: every other line kind holds a refused byte.
bool plain_sequence_line(genbank_state& st, std::string_view riga) {
  if (!st.in_seq || static_cast<long>(riga.size()) > room_left(st)) return false;
  char* end = try_clean_seq(riga, seq);
  if (!end) return false;
  seq = end;
  st.base_count = seq - seq_head;
  return true;
}

// After a sequence line, the plain ones that follow it, all at once. They
// may fill the buffer only to a margin short of its end: the lines that
// near the end, or pass it, are read one by one.
void sequence_lines_in_bulk(genbank_state& st, instream* in) {
  long lines = 0;
  const std::size_t room = static_cast<std::size_t>(room_left(st)) + clean_slack;
  seq += take_plain_lines(in, riga_gen_max, true, seq, room, lines);
  *seq = '\0';
  st.base_count = seq - seq_head;
  st.nrighe += lines;
}

// The line kinds are tried in this order, and a LOCUS or ACCESSION line goes
// on to the later tests as well.
void genbank_line(genbank_state& st, std::string_view riga) {
  locus_line(st, riga);
  accession_line(st, riga);
  if (contains(riga, "ORIGIN")) {
    // Only opening a section starts the count afresh: inside an open one
    // the line changes nothing, and the bases gathered so far stay.
    if (!st.in_seq) {
      st.in_seq = true;
      st.base_count = 0;
      seq = seq_head;
    }
    return;
  }
  if (contains(riga, "//") && !contains(riga, "http")) {
    if (st.in_seq) record_end(st);
    return;
  }
  if (st.in_seq) sequence_line(st, riga);
}

}  // namespace

void read_genbank(instream* in) {
  genbank_state st;
  for (std::string_view riga; !(riga = leggi_riga(in, riga_gen_max)).empty();) {
    ++st.nrighe;
    if (plain_sequence_line(st, riga))
      sequence_lines_in_bulk(st, in);
    else
      genbank_line(st, riga);
  }
  // Input that ends inside a section is closed as its "//" would close it:
  // a download cut short fails the base count instead of passing unseen.
  if (st.in_seq) record_end(st);
}
