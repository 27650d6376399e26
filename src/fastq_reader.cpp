#include "fastq_reader.h"

#include "fatal.h"
#include "instream.h"

namespace {

// A line's bytes without its line end ("\n" or "\r\n").
std::size_t text_size(std::string_view line) {
  std::size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') --n;
  if (n > 0 && line[n - 1] == '\r') --n;
  return n;
}

}  // namespace

// The next "@name" line, past empty lines (as some writers leave between
// reads, and after a read of no bases); false at the end of input.
bool fastq_reader::take_header() {
  for (store_line line; !(line = store_.next_line(in_, line_no_, seq_line_, too_long_wording::fasta)).at_end();) {
    // A header never cleans ('@' is no base), so a stored line is a
    // sequence line where a header should stand.
    const std::string_view text = line.stored() ? std::string_view("?") : line.text;
    if (text_size(text) == 0) continue;
    if (text[0] != '@')
      fatalf_with({fatal_detail::kind::no_record_start, static_cast<unsigned char>(text[0]), line_no_},
                  "FASTQ record without @ header. Line %ld", line_no_);
    name_ = header_name(text, "@", name_buf_, line_no_, settings_.long_names);
    ++n_reads_;
    header_line_ = line_no_;
    open_ = true;
    return true;
  }
  return false;
}

// The sequence lines, cleaned into the store as FASTA's, up to the '+' line.
void fastq_reader::take_sequence() {
  seq_line_ = 0;
  for (store_line line; !(line = store_.next_line(in_, line_no_, seq_line_, too_long_wording::fasta)).at_end();) {
    if (line.stored()) {
      store_.append_plain_lines(in_, line_no_, seq_line_);
      continue;
    }
    const std::string_view text = line.text;
    if (text[0] == '+') return;
    if (store_.append_if_sequence(text, seq_line_ + 1)) ++seq_line_;
    else store_.append_line(text, line_no_, ++seq_line_);
    store_.append_plain_lines(in_, line_no_, seq_line_);
  }
  fatalf("FASTQ record cut short. Line %ld", header_line_);
}

// Quality lines until they hold a byte for each base; they are counted, not
// kept, and with --long-lines read in pieces however long they are.
void fastq_reader::take_quality(std::size_t bases) {
  const std::size_t piece = settings_.long_lines ? long_piece : longest_line;
  std::size_t have = 0;
  while (have < bases) {
    std::string_view text = read_line(in_, piece);
    if (text.empty()) fatalf("FASTQ record cut short. Line %ld", header_line_);
    ++line_no_;
    std::size_t n = text.size();
    bool cr_last = false;
    // The pieces of one long line.
    while (text.back() != '\n' && text.size() == piece) {
      if (!settings_.long_lines) fatalf("Line %ld must not be longer than %d", line_no_, static_cast<int>(piece - 1));
      cr_last = text.back() == '\r';
      text = read_line(in_, piece);
      if (text.empty()) break;
      n += text.size();
    }
    if (!settings_.long_lines && n > longest_line - 1)
      fatalf("Line %ld must not be longer than %d", line_no_, static_cast<int>(longest_line - 1));
    if (!text.empty() && text.back() == '\n') {
      --n;
      // "\r\n", whether or not a piece border falls between them.
      if (text.size() >= 2 ? text[text.size() - 2] == '\r' : cr_last) --n;
    }
    have += n;
    if (have > bases) fatalf("Quality length != sequence length. Line %ld", line_no_);
  }
}

bool fastq_reader::next(record& r) {
  if (!take_header()) return false;
  take_sequence();
  const std::string_view bases = store_.finish_record(n_reads_);
  take_quality(bases.size());
  r = {name_, bases};
  open_ = false;
  return true;
}
