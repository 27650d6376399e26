#include "tsv_writer.h"

void tsv_writer::begin_run() { std::fputs("record\tstart\tend\tmotif\tlength\tcopies\n", out_); }

void tsv_writer::write(std::span<const repeat_row> rows) {
  for (const repeat_row& row : rows) {
    const std::size_t k = static_cast<std::size_t>(row.k);
    char* p = rows_.room(name_.size(), row_bound);
    p = rows_.put_name(
        p, name_.size(), row_bound,
        [&](char* at) {
          if (!name_.empty()) std::memcpy(at, name_.data(), name_.size());
          return at + name_.size();
        },
        [&](std::FILE* out) { put_bytes(out, name_.data(), name_.size()); });
    *p++ = '\t';
    p = put_padded(p, row.start + 1, 0);
    *p++ = '\t';
    p = put_padded(p, row.start + row.copies * k, 0);
    *p++ = '\t';
    p = put_bases(p, row.motif_in(bases_), row.k);
    *p++ = '\t';
    p = put_padded(p, k, 0);
    *p++ = '\t';
    p = put_padded(p, row.copies, 0);
    *p++ = '\n';
    rows_.done(p);
  }
}
