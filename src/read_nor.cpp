// The normal-format reader: blocks of a "SEQUENCE: name" header, sequence
// lines and a "//" line that closes the record. Comment lines hold ';' or '#'.
#include "ider.h"
#include "instream.h"
#include "line_store.h"
#include "patterns.h"

void read_normal(instream* in) {
  long nrighe = 0;
  long n_sequence = 0;
  long seq_line = 0;
  name_text name_buf;
  std::string_view sequence;  // empty until the first header
  for (store_line line; !(line = next_store_line(in, nrighe, seq_line, too_long_wording::normal)).at_end();) {
    if (line.stored()) {
      append_plain_lines(in, nrighe, seq_line);
      continue;
    }
    const std::string_view riga = line.text;
    if (append_if_sequence(riga, seq_line + 1)) {
      ++seq_line;
      append_plain_lines(in, nrighe, seq_line);
    } else if (contains(riga, "SEQUENCE")) {
      ++n_sequence;
      sequence = header_name(riga, "SEQUENCE:", name_buf, nrighe);
    } else if (contains(riga, "//")) {
      seq_line = 0;
      finish_record(sequence, n_sequence);
    } else if (!is_comment(riga)) {
      append_line(riga, nrighe, ++seq_line);
    }
  }
}
