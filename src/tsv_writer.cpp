#include "tsv_writer.h"

#include "locus_context.h"

namespace {

// The feature column at its longest: every kind and intron, comma-joined.
constexpr std::size_t feature_text_most = 96;

}  // namespace

void tsv_writer::begin_run() {
  std::fputs("record\tstart\tend\tmotif\tlength\tcopies", out_);
  if (columns_.context) std::fputs("\tfeature\tgene", out_);
  if (columns_.flank >= 0) std::fputs("\tleft\tright", out_);
  std::fputc('\n', out_);
}

void tsv_writer::begin_record(const record& r) {
  name_ = r.row_name();
  bases_ = r.bases;
  if (columns_.context) columns_.context->begin_record(r);
}

char* tsv_writer::put_context(char* p, std::size_t start, std::size_t end) {
  const feature_index::placement at = columns_.context->place(start, end);
  char text[feature_text_most];
  char* t = text;
  for (int k = 0; k < feature_type_count; ++k) {
    if (!(at.types & (1u << k))) continue;
    if (t != text) *t++ = ',';
    const std::size_t n = std::strlen(feature_type_names[k]);
    std::memcpy(t, feature_type_names[k], n);
    t += n;
  }
  if (at.intron) {
    if (t != text) *t++ = ',';
    t = put_literal(t, "intron");
  }
  if (t == text) t = put_literal(t, "intergenic");
  *p++ = '\t';
  p = rows_.put_any(p, text, static_cast<std::size_t>(t - text), row_bound);
  *p++ = '\t';
  if (at.gene.empty()) return rows_.put_any(p, ".", 1, row_bound);
  return rows_.put_any(p, at.gene.data(), at.gene.size(), row_bound);
}

char* tsv_writer::put_flanks(char* p, std::size_t start, std::size_t end) {
  const std::size_t n = static_cast<std::size_t>(columns_.flank);
  const std::size_t from = start > n ? start - n : 0;
  const std::size_t to = bases_.size() - end > n ? end + n : bases_.size();
  *p++ = '\t';
  p = from < start ? rows_.put_any(p, bases_.data() + from, start - from, row_bound) : rows_.put_any(p, "-", 1, row_bound);
  *p++ = '\t';
  return end < to ? rows_.put_any(p, bases_.data() + end, to - end, row_bound) : rows_.put_any(p, "-", 1, row_bound);
}

// The rows of later frames come after the whole record is scanned, and
// their flanks lie all over a record that may be far larger than the
// caches: asked for a batch ahead, the misses overlap instead of coming
// one after the other.
void prefetch_flanks(std::span<const repeat_row> rows, std::string_view bases, std::size_t flank) {
  for (const repeat_row& row : rows) {
    const std::size_t end = row.start + row.copies * static_cast<std::size_t>(row.k);
    const std::size_t from = row.start > flank ? row.start - flank : 0;
    for (std::size_t at = from; at < row.start; at += 64) __builtin_prefetch(bases.data() + at);
    for (std::size_t at = end; at < end + flank && at < bases.size(); at += 64) __builtin_prefetch(bases.data() + at);
  }
}

void tsv_writer::write(std::span<const repeat_row> rows) {
  if (columns_.flank > 0) prefetch_flanks(rows, bases_, static_cast<std::size_t>(columns_.flank));
  for (const repeat_row& row : rows) {
    const std::size_t k = static_cast<std::size_t>(row.k);
    const std::size_t end = row.start + row.copies * k;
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
    p = put_padded(p, end, 0);
    *p++ = '\t';
    p = put_bases(p, row.motif_in(bases_.data()), row.k);
    *p++ = '\t';
    p = put_padded(p, k, 0);
    *p++ = '\t';
    p = put_padded(p, row.copies, 0);
    if (columns_.context) p = put_context(p, row.start, end);
    if (columns_.flank >= 0) p = put_flanks(p, row.start, end);
    *p++ = '\n';
    rows_.done(p);
  }
}
