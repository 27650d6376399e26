/*
 * Turns each repeat row into a text record, cutting its template from the bases that begin_record
 * stored last.
 */
#include "primer3_writer.h"

#include "tsv_writer.h"

void primer3_writer::write(std::span<const repeat_row> rows) {
  prefetch_flanks(rows, bases_, flank_);
  for (const repeat_row& row : rows) {
    const std::size_t start = row.start, end = row.start + row.copies * static_cast<std::size_t>(row.k);
    const std::size_t from = start > flank_ ? start - flank_ : 0;
    // Subtracting from the size avoids overflow in end + flank_: with 100 bases, end 95 and flank_
    // 10, to is 100.
    const std::size_t to = bases_.size() - end > flank_ ? end + flank_ : bases_.size();
    char* p = rows_.room(name_.size(), row_bound);
    p = put_literal(p, "SEQUENCE_ID=");
    p = rows_.put_any(p, name_.data(), name_.size(), row_bound);
    *p++ = ':';
    p = put_padded(p, start + 1, 0);
    *p++ = '-';
    p = put_padded(p, end, 0);
    p = put_literal(p, "\nSEQUENCE_TEMPLATE=");
    p = rows_.put_any(p, bases_.data() + from, to - from, row_bound);
    p = put_literal(p, "\nSEQUENCE_TARGET=");
    // With start 50 and flank_ 10, from is 40 and the offset 11.
    p = put_padded(p, start - from + 1, 0);
    *p++ = ',';
    p = put_padded(p, end - start, 0);
    p = put_literal(p, "\n=\n");
    rows_.done(p);
  }
}
