/*
 * Pulls lines from the store one at a time, adding sequence lines as they come and taking the name
 * from a header, until a closing line hands the record out; the counters and the name carry over
 * between calls.
 */
#include "normal_reader.h"

#include "instream.h"
#include "patterns.h"

bool normal_reader::next(record& r) {
  for (store_line line; !(line = store_.next_line(in_, line_no_, seq_line_, too_long_wording::normal)).at_end();) {
    if (line.stored()) {
      store_.append_plain_lines(in_, line_no_, seq_line_);
      continue;
    }
    const std::string_view text = line.text;
    if (store_.append_if_sequence(text, seq_line_ + 1)) {
      ++seq_line_;
      store_.append_plain_lines(in_, line_no_, seq_line_);
    } else if (contains(text, "SEQUENCE")) {
      ++n_sequence_;
      name_ = header_name(text, "SEQUENCE:", name_buf_, line_no_, settings_.long_names);
      open_ = true;
    } else if (contains(text, "//")) {
      seq_line_ = 0;
      open_ = false;
      r = {name_, store_.finish_record(n_sequence_)};
      return true;
    } else if (!is_comment(text)) {
      store_.append_line(text, line_no_, ++seq_line_);
    }
  }
  // open_ stays set when the input ends inside a block, so open_record() still names it.
  return false;
}
