/*
 * Turns rows into text in the buffer that end_record flushes, asking for a row's largest size
 * before writing it.
 */
#include "bed_writer.h"

void bed_writer::write(std::span<const repeat_row> rows) {
  for (const repeat_row& row : rows) {
    char* p = rows_.room(name_.size(), row_bound);
    p = rows_.put_plain_name(p, name_, row_bound);
    *p++ = '\t';
    p = put_padded(p, row.start, 0);
    *p++ = '\t';
    // Start 10, k 2 and 6 copies end at 22.
    p = put_padded(p, row.start + row.copies * static_cast<std::size_t>(row.k), 0);
    p = put_literal(p, "\t(");
    p = put_bases(p, row.motif_in(bases_), row.k);
    *p++ = ')';
    p = put_padded(p, row.copies, 0);
    *p++ = '\n';
    rows_.done(p);
  }
}
