#include "genbank_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "bulk_lines.h"
#include "clean.h"
#include "fatal.h"
#include "instream.h"
#include "patterns.h"
#include "record_memory.h"

namespace {

// The longest locus name and accession taken without --long-names.
constexpr int locus_most = 29;
constexpr int accession_most = 15;

// "LOCUS %s %ld": both the name and the length must be there.
bool parse_locus(std::string_view line, std::string_view& name, long& length) {
  std::string_view rest = line;
  if (!match_literal(rest, "LOCUS")) return false;
  name = scan_token(rest);
  return !name.empty() && scan_long(rest, length);
}

}  // namespace

genbank_reader::~genbank_reader() { bases_free(bases_); }

bool genbank_reader::name_fits(std::string_view token, int most) const {
  return settings_.long_names || token.size() <= static_cast<std::size_t>(most);
}

// Makes the record buffer an empty one for length_ bases. Pages are touched
// only as bases arrive: a length far beyond the bases given costs address
// space, not memory.
void genbank_reader::new_record_buffer() {
  char* resized = bases_realloc(bases_, static_cast<std::size_t>(length_) + clean_slack);
  if (!resized) {
    if (n_accession_ == 0) fatal("No Memory for allocation of first sequence!");
    fatalf("No Memory for allocation of  sequence (%ld line)!", line_no_);
  }
  bases_ = write_at_ = resized;
  bases_[0] = '\0';
  base_count_ = 0;
}

void genbank_reader::locus_line(std::string_view line) {
  std::string_view name;
  long length = 0;
  if (!parse_locus(line, name, length)) return;
  if (!name_fits(name, locus_most)) fatalf("Locus name longer than %d characters. Line %ld", locus_most, line_no_);
  locus_.keep(name, line_no_);
  version_.clear();
  features_.clear();
  in_features_ = false;
  length_ = length;
  if (length_ <= 0) fatal("Sequence length <= 0");
  new_record_buffer();
  if (settings_.features) features_.expect_bases(length_);
  locus_open_ = true;
  accession_read_ = false;
}

void genbank_reader::accession_line(std::string_view line) {
  std::string_view rest = line;
  if (!match_literal(rest, "ACCESSION")) return;
  std::string_view token = scan_token(rest);
  if (token.empty()) return;
  if (!name_fits(token, accession_most))
    fatalf("Accession longer than %d characters. Line %ld", accession_most, line_no_);
  accession_.keep(token, line_no_);
  ++n_accession_;
  accession_read_ = true;
}

// VERSION: the versioned name that the assembly's other files use. It
// belongs to the record whose LOCUS line came last.
void genbank_reader::version_line(std::string_view line) {
  if (!line.starts_with("VERSION")) return;
  std::string_view rest = line;
  if (!match_literal(rest, "VERSION")) return;
  const std::string_view token = scan_token(rest);
  if (!token.empty() && version_.empty()) version_.assign(token);
}

// The table runs from its FEATURES line to the next line that opens at its
// first byte. A piece of a longer line goes to the table with the rest.
// Inlined: the reader's own loop settles most table lines without a call.
[[gnu::always_inline]] inline void genbank_reader::feature_line(std::string_view line) {
  const bool line_start = at_line_start_;
  at_line_start_ = line.back() == '\n';  // a line is never empty
  if (in_features_ && (!line_start || line[0] == ' ')) {
    // A table too large for the memory ends the run at its line, as a
    // line too long for it does.
    try {
      features_.line(line);
    } catch (const std::bad_alloc&) {
      fatalf("No Memory for allocation of %ld line!", line_no_);
    }
  } else if (line_start) {
    in_features_ = line.starts_with("FEATURES");
  }
}

// The buffer never takes more than length_ bases: a line that would bring
// the count past it ends the run at once (after its own bad bases, if any).
void genbank_reader::sequence_line(std::string_view line) {
  const long room = room_left();
  if (static_cast<long>(line.size()) <= room) {
    write_at_ = clean_line(line, line_no_, write_at_, settings_.cleaning);
  } else {
    char bases[longest_genbank_line + clean_slack];
    long kept = clean_line(line, line_no_, bases, settings_.cleaning) - bases;
    if (kept > room) fatal("Basecount != predicted");
    if (kept > 0) {
      std::memcpy(write_at_, bases, static_cast<std::size_t>(kept) + 1);
      write_at_ += kept;
    }
  }
  base_count_ = write_at_ - bases_;
}

std::string_view genbank_reader::open_record() const {
  if (!locus_open_ && !in_seq_) return {};
  return accession_read_ ? accession_.view() : locus_.view();
}

record genbank_reader::record_end() {
  in_seq_ = false;
  write_at_ = bases_;
  if (base_count_ != (bases_ ? length_ : 0)) fatal("Basecount != predicted");
  locus_open_ = false;
  // Before any ACCESSION line the record goes by its locus name.
  const std::string_view name = n_accession_ > 0 ? accession_.view() : locus_.view();
  record r{name, bases_ ? std::string_view(bases_, static_cast<std::size_t>(length_)) : std::string_view()};
  r.version_name = version_;
  if (settings_.features) {
    try {
      r.features = &features_.finish();
    } catch (const std::bad_alloc&) {
      fatalf("No Memory for allocation of %ld line!", line_no_);
    }
  }
  in_features_ = false;
  return r;
}

// Inside a section, a line of nothing but bases, blanks and digits is a
// sequence line: every other line kind holds a refused byte.
bool genbank_reader::plain_sequence_line(std::string_view line) {
  if (!in_seq_ || static_cast<long>(line.size()) > room_left()) return false;
  char* end = try_clean_line(line, write_at_, settings_.cleaning);
  if (!end) return false;
  write_at_ = end;
  base_count_ = write_at_ - bases_;
  return true;
}

// After a sequence line, the plain ones that follow it, all at once. They
// may fill the buffer only to a margin short of its end: the lines that
// near the end, or pass it, are read one by one.
void genbank_reader::sequence_lines_in_bulk() {
  long lines = 0;
  const std::size_t room = static_cast<std::size_t>(room_left()) + clean_slack;
  write_at_ += take_plain_lines(in_, longest_genbank_line, true, settings_.cleaning.fold, write_at_, room, lines);
  *write_at_ = '\0';
  base_count_ = write_at_ - bases_;
  line_no_ += lines;
}

// The line kinds are tried in this order, and a LOCUS or ACCESSION line goes
// on to the later tests as well. True when the line closed a record, now in r.
bool genbank_reader::genbank_line(std::string_view line, record& r) {
  if (settings_.features && !in_seq_) feature_line(line);
  locus_line(line);
  accession_line(line);
  if (!in_seq_) version_line(line);
  if (contains(line, "ORIGIN")) {
    // Only opening a section starts the count afresh: inside an open one
    // the line changes nothing, and the bases gathered so far stay.
    if (!in_seq_) {
      in_seq_ = true;
      base_count_ = 0;
      write_at_ = bases_;
    }
    return false;
  }
  if (contains(line, "//") && !contains(line, "http")) {
    // Outside a section the line reports nothing; but a record's own end
    // line ("//" first on it, as a record without a sequence section, a CON
    // record say, has) closes the record, so that a file that ends after it
    // was not cut. A URL in a header line closes nothing.
    if (!in_seq_) {
      if (line.starts_with("//")) locus_open_ = false;
      return false;
    }
    r = record_end();
    return true;
  }
  if (in_seq_) sequence_line(line);
  return false;
}

// Lines are read in pieces of 255 bytes, each counted as a line. With
// --long-names a LOCUS or ACCESSION line longer than that is read whole as
// far as its names go (the locus name and length, the first accession), so
// that a name is never cut; its pieces are still counted, so that every
// later line keeps its number. The rest of such a line is read through:
// of it only the words that the later tests look for anywhere in a line
// are kept.
std::string_view genbank_reader::whole_name_line(std::string_view piece) {
  const bool locus = piece.starts_with("LOCUS");
  if (!settings_.long_names || piece.size() < longest_genbank_line || piece.back() == '\n' ||
      !(locus || piece.starts_with("ACCESSION")))
    return piece;
  const auto line_ends = [](std::string_view p) { return p.size() < longest_genbank_line || p.back() == '\n'; };
  try {
    joined_.assign(piece);
    pattern_watch names(locus ? "LOCUS" : "ACCESSION", locus ? 2 : 1);
    names.see(piece);
    std::string_view more = piece;
    while (!line_ends(more) && !names.done() && !(more = read_line(in_, longest_genbank_line)).empty()) {
      ++line_no_;
      joined_ += more;
      names.see(more);
    }
    if (line_ends(more)) return joined_;
    constexpr std::string_view marks[] = {"ORIGIN", "//", "http"};
    mark_watch seen(marks, joined_);
    while (!(more = read_line(in_, longest_genbank_line)).empty()) {
      ++line_no_;
      seen.see(more);
      if (line_ends(more)) break;
    }
    for (std::size_t m = 0; m < std::size(marks); ++m)
      if (seen.found(m)) (joined_ += ' ') += marks[m];
  } catch (const std::bad_alloc&) {
    fatalf("No Memory for allocation of %ld line!", line_no_);
  }
  return joined_;
}

bool genbank_reader::next(record& r) {
  for (std::string_view line; !(line = read_line(in_, longest_genbank_line)).empty();) {
    ++line_no_;
    if (plain_sequence_line(line))
      sequence_lines_in_bulk();
    else if (genbank_line(whole_name_line(line), r))
      return true;
  }
  // Input that ends inside a section, or after a LOCUS line whose record
  // never came to its "//" (a download cut in the feature table), is closed
  // as its "//" would close it: a download cut short fails the base count
  // instead of passing unseen.
  if (!in_seq_ && !locus_open_) return false;
  r = record_end();
  return true;
}
