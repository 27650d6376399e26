#include "fasta_reader.h"

#include "instream.h"
#include "patterns.h"

void fasta_reader::take_header(std::string_view line) {
  name_ = header_name(line, ">", name_buf_, line_no_, settings_.long_names);
  ++n_sequence_;
  open_ = true;
}

bool fasta_reader::next(record& r) {
  if (header_waits_) {
    header_waits_ = false;
    take_header(waiting_header_);
  }
  if (at_end_) return false;
  for (store_line line; !(line = store_.next_line(in_, line_no_, seq_line_, too_long_wording::fasta)).at_end();) {
    if (line.stored()) {
      store_.append_plain_lines(in_, line_no_, seq_line_);
      continue;
    }
    const std::string_view text = line.text;
    // A header is tried first when the line shows it at once, a sequence
    // line first otherwise: a line that cleans holds no '>'.
    const bool header_first = text[0] == '>';
    if (!header_first && store_.append_if_sequence(text, seq_line_ + 1)) {
      ++seq_line_;
      store_.append_plain_lines(in_, line_no_, seq_line_);
    } else if (header_first || contains(text, ">")) {
      seq_line_ = 0;
      if (n_sequence_ == 0) {
        take_header(text);
        continue;
      }
      // The line stays where the stream holds it: nothing is read before
      // the next call.
      r = {name_, store_.finish_record(n_sequence_)};
      open_ = false;
      waiting_header_ = text;
      header_waits_ = true;
      return true;
    } else if (!is_comment(text)) {
      store_.append_line(text, line_no_, ++seq_line_);
    }
  }
  // The last record has no header after it to close it.
  at_end_ = true;
  if (n_sequence_ == 0) return false;
  r = {name_, store_.finish_record(n_sequence_)};
  open_ = false;
  return true;
}
