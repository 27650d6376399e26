#include "tsv_writer.h"

#include <algorithm>

#include "kernels.h"
#include "locus_context.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

// Two tabs, a dash for each empty flank and the newline after them.
constexpr std::size_t flank_marks = 5;

struct flank_spans {
  std::size_t left, right;  // bases before start and after end
};

flank_spans spans_of(std::string_view bases, std::size_t start, std::size_t end, std::size_t n) {
  return {start > n ? n : start, bases.size() - end > n ? n : bases.size() - end};
}

char* put_flank_pair(char* p, const char* bases, std::size_t start, std::size_t end, flank_spans f) {
  *p++ = '\t';
  if (f.left > 0) {
    std::memcpy(p, bases + (start - f.left), f.left);
    p += f.left;
  } else {
    *p++ = '-';
  }
  *p++ = '\t';
  if (f.right > 0) {
    std::memcpy(p, bases + end, f.right);
    return p + f.right;
  }
  *p++ = '-';
  return p;
}

// The flanks copied by memcpy.
struct copy_by_call {
  static constexpr std::size_t slack = 0;
  static char* put(char* p, std::string_view bases, std::size_t start, std::size_t end, flank_spans f) {
    return put_flank_pair(p, bases.data(), start, end, f);
  }
};

#if defined(__x86_64__)
// The bytes of a flank 32 at a time, reading and writing past its end: the
// bases go on that far (else the copy is memcpy's), and the buffer has the
// room. What lands past the end is overwritten by what follows or never
// leaves the buffer. A flank of a hundred bases is then a few loads and
// stores where a call to memcpy takes some twenty instructions.
struct copy_by_avx2 {
  static constexpr std::size_t reach = 128;  // bytes a flank's copy may go past its end
  static constexpr std::size_t slack = 2 * reach;
  __attribute__((target("avx2"))) static void copy32(char* d, const char* s) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
  }
  __attribute__((target("avx2"))) static char* over(char* d, const char* s, std::size_t n) {
    if (n <= 128) {  // the usual flank: no loop
      copy32(d, s);
      copy32(d + 32, s + 32);
      copy32(d + 64, s + 64);
      copy32(d + 96, s + 96);
      return d + n;
    }
    for (std::size_t i = 0; i < n; i += 64) {
      copy32(d + i, s + i);
      copy32(d + i + 32, s + i + 32);
    }
    return d + n;
  }
  __attribute__((target("avx2"))) static char* put(char* p, std::string_view bases, std::size_t start,
                                                   std::size_t end, flank_spans f) {
    // Both copies end before end + right + reach (the left one starts
    // before start and reads at most reach past left's end).
    if (end + f.right + reach > bases.size()) return put_flank_pair(p, bases.data(), start, end, f);
    *p++ = '\t';
    if (f.left > 0) {
      p = over(p, bases.data() + (start - f.left), f.left);
    } else {
      *p++ = '-';
    }
    *p++ = '\t';
    if (f.right > 0) return over(p, bases.data() + end, f.right);
    *p++ = '-';
    return p;
  }
};
#endif

}  // namespace

tsv_writer::tsv_writer(std::FILE* out, tsv_columns columns) : out_(out), rows_(out), columns_(columns) {
#if defined(__x86_64__)
  vector_ = cpu_has_avx2();
#endif
}

// The rows of later frames come after the whole record is scanned, and
// the rows a worker formats come from pieces another thread scanned: their
// flanks are rarely in this core's caches. Asked for ahead, the misses
// overlap instead of coming one after the other.
void prefetch_flanks(std::span<const repeat_row> rows, std::string_view bases, std::size_t flank) {
  for (const repeat_row& row : rows) {
    const std::size_t end = row.start + row.copies * static_cast<std::size_t>(row.k);
    const std::size_t from = row.start > flank ? row.start - flank : 0;
    for (std::size_t at = from; at < row.start; at += 64) __builtin_prefetch(bases.data() + at);
    for (std::size_t at = end; at < end + flank && at < bases.size(); at += 64) __builtin_prefetch(bases.data() + at);
  }
}

// How many rows ahead a flank is asked for: far enough for its miss to
// end before the row is written, near enough for it to stay in the cache
// (a whole batch asked for at once was out of it again on the way).
constexpr std::size_t flank_lead = 8;

// The flanks are most of a row's bytes when they are asked for, and a row
// is often only a few bytes more: one room test for both, each copied in
// one piece, all within the loop over the rows.
template <class Copy>
[[gnu::always_inline]] inline void tsv_writer::write_as(std::span<const repeat_row> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const repeat_row& row = rows[i];
    if (columns_.flank > 0 && i + flank_lead < rows.size())
      prefetch_flanks(rows.subspan(i + flank_lead, 1), bases_, static_cast<std::size_t>(columns_.flank));
    const std::size_t k = static_cast<std::size_t>(row.k);
    const std::size_t end = row.start + row.copies * k;
    char* p = rows_.room(name_.size(), row_bound);
    p = rows_.put_plain_name(p, name_, row_bound);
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
    if (columns_.flank >= 0) {
      const flank_spans f = spans_of(bases_, row.start, end, static_cast<std::size_t>(columns_.flank));
      p = rows_.reserve(p, f.left + f.right + flank_marks + Copy::slack);
      p = Copy::put(p, bases_, row.start, end, f);
    }
    *p++ = '\n';
    rows_.done(p);
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void tsv_writer::write_avx2(std::span<const repeat_row> rows) {
  write_as<copy_by_avx2>(rows);
}
#endif

void tsv_writer::write(std::span<const repeat_row> rows) {
  if (columns_.flank > 0)
    prefetch_flanks(rows.first(std::min(rows.size(), flank_lead)), bases_, static_cast<std::size_t>(columns_.flank));
#if defined(__x86_64__)
  if (vector_ && columns_.flank > 0) return write_avx2(rows);
#endif
  write_as<copy_by_call>(rows);
}
