// The FASTA reader: a ">name" header opens each record, which ends at the
// next header or at the end of input. Comment lines hold ';' or '#'.
#include "ider.h"
#include "instream.h"
#include "line_store.h"
#include "patterns.h"

void read_fa(instream* in) {
  long nrighe = 0;
  long n_sequence = 0;
  long seq_line = 0;
  name_text name_buf;
  std::string_view sequence;
  for (store_line line; !(line = next_store_line(in, nrighe, seq_line, too_long_wording::fasta)).at_end();) {
    if (line.stored()) {
      append_plain_lines(in, nrighe, seq_line);
      continue;
    }
    const std::string_view riga = line.text;
    // A header is tried first when the line shows it at once, a sequence
    // line first otherwise: a line that cleans holds no '>'.
    const bool header_first = riga[0] == '>';
    if (!header_first && append_if_sequence(riga, seq_line + 1)) {
      ++seq_line;
      append_plain_lines(in, nrighe, seq_line);
    } else if (header_first || contains(riga, ">")) {
      seq_line = 0;
      // The record before is reported before this header is looked at, so
      // its lines are out even when the header turns out to be bad.
      if (n_sequence > 0) finish_record(sequence, n_sequence);
      sequence = header_name(riga, ">", name_buf, nrighe);
      ++n_sequence;
    } else if (!is_comment(riga)) {
      append_line(riga, nrighe, ++seq_line);
    }
  }
  // The last record has no header after it to close it.
  if (n_sequence > 0) finish_record(sequence, n_sequence);
}
