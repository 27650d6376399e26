#include "run_notes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Where the census stops to look whether a lowercase base has come: the
// loop within a block has no exit.
constexpr std::size_t census_block = 4096;

std::string_view format_name(input_format f) {
  switch (f) {
    case input_format::genbank: return "GenBank";
    case input_format::fasta: return "FASTA";
    case input_format::fastq: return "FASTQ";
    case input_format::normal: break;
  }
  return "normal-format";
}

// How the command line asks for the format.
std::string_view format_word(input_format f) {
  switch (f) {
    case input_format::genbank: return "-genbank";
    case input_format::fasta: return "-fasta";
    case input_format::fastq: return "-fastq";
    case input_format::normal: break;
  }
  return "no format word";
}

void put(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

void census_portable(const char* p, std::size_t n, bool& lower, bool& upper) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    lower |= (c == 'a') | (c == 'c') | (c == 'g') | (c == 't');
    upper |= (c == 'A') | (c == 'C') | (c == 'G') | (c == 'T');
  }
}

#if defined(__x86_64__)
// A record of a genome as published holds no row and is looked through
// whole. A letter whose bit 0x20 is cleared is A, C, G or T just when it
// is one of a, c, g, t, A, C, G, T, and that bit tells its case.
__attribute__((target("avx2"))) void census_avx2(const char* p, std::size_t n, bool& lower, bool& upper) {
  const __m256i to_upper = _mm256_set1_epi8(static_cast<char>(0xdf)), case_bit = _mm256_set1_epi8(0x20);
  const __m256i a = _mm256_set1_epi8('A'), c = _mm256_set1_epi8('C'), g = _mm256_set1_epi8('G'),
                t = _mm256_set1_epi8('T');
  __m256i small = _mm256_setzero_si256(), big = small;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i u = _mm256_and_si256(x, to_upper);
    const __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(u, a), _mm256_cmpeq_epi8(u, c)),
                                        _mm256_or_si256(_mm256_cmpeq_epi8(u, g), _mm256_cmpeq_epi8(u, t)));
    const __m256i lowercase = _mm256_cmpeq_epi8(_mm256_and_si256(x, case_bit), case_bit);
    small = _mm256_or_si256(small, _mm256_and_si256(hit, lowercase));
    big = _mm256_or_si256(big, _mm256_andnot_si256(lowercase, hit));
  }
  lower |= !_mm256_testz_si256(small, small);
  upper |= !_mm256_testz_si256(big, big);
  census_portable(p + i, n - i, lower, upper);
}
#endif

}  // namespace

namespace {

// Looks through bases until a lowercase base shows.
void look_through(std::string_view bases, bool& lower, bool& upper) {
#if defined(__x86_64__)
  static const bool vector = cpu_has_avx2();
  auto census = vector ? census_avx2 : census_portable;
#else
  auto census = census_portable;
#endif
  for (std::size_t at = 0; at < bases.size() && !lower; at += census_block)
    census(bases.data() + at, std::min(bases.size() - at, census_block), lower, upper);
}

// Records this large are looked through on every thread: a genome as
// published is read by then, and the workers wait for the next record.
constexpr std::size_t shared_from = std::size_t{8} << 20;
// Records this large are looked through before their scan.
constexpr std::size_t look_first_from = std::size_t{64} << 10;

// look_through on every thread for a large record. Each part looks until
// its own first lowercase base; together they tell what one look from the
// start would (upper matters only while no lowercase base is seen).
void look_through(std::string_view bases, bool& lower, bool& upper, side_jobs* crew) {
  if (!crew || bases.size() < shared_from) return look_through(bases, lower, upper);
  const std::size_t parts = 2 * static_cast<std::size_t>(crew->width());
  const std::size_t step = (bases.size() / parts + census_block) / census_block * census_block;
  std::vector<char> lowers(parts, 0), uppers(parts, 0);
  crew->run_all(parts, [&](std::size_t i) {
    const std::size_t from = std::min(bases.size(), i * step);
    bool l = false, u = false;
    look_through(bases.substr(from, std::min(step, bases.size() - from)), l, u);
    lowers[i] = l;
    uppers[i] = u;
  });
  for (std::size_t i = 0; i < parts; ++i) {
    lower = lower || lowers[i];
    upper = upper || uppers[i];
  }
}

}  // namespace

void base_census::add(std::string_view bases, bool had_rows, side_jobs* crew) {
  ++records_;
  if (had_rows) lower_ = true;
  if (!lower_ && !looked_) look_through(bases, lower_, upper_, crew);
  looked_ = false;
}

bool base_census::may_hold_rows(std::string_view bases, side_jobs* crew) {
  // A small record is scanned sooner than looked through.
  if (bases.size() < look_first_from) return true;
  bool lower = false;
  look_through(bases, lower, upper_, crew);
  lower_ = lower_ || lower;
  looked_ = true;
  return lower;
}

std::optional<input_format> format_of_first_line(std::string_view head) {
  if (head.starts_with(">")) return input_format::fasta;
  if (head.starts_with("@")) return input_format::fastq;
  if (head.starts_with("LOCUS")) return input_format::genbank;
  if (head.starts_with("SEQUENCE:")) return input_format::normal;
  return std::nullopt;
}

std::string_view option_for_byte(unsigned char byte) {
  if (std::strchr("ACGT", byte) && byte != 0) return "--ignore-case";
  if (std::strchr("BHUWYbhuwy", byte) && byte != 0) return "--iupac";
  return {};
}

std::string_view input_label(const char* path) {
  return std::strcmp(path, "-") == 0 ? std::string_view("standard input") : std::string_view(path);
}

void warn_extra_arguments(std::FILE* to, char* const* extra, int n) {
  if (n <= 0) return;
  put(to, "kalmot: warning: ignored after the file name: ");
  put(to, extra[0]);
  if (n > 1) std::fprintf(to, " and %d more", n - 1);
  put(to, "; one run reads one file: for many, use a shell loop or the kalmot workflow (workflow/README.md)\n");
}

void warn_at_end(std::FILE* to, input_format format, std::string_view input, std::string_view head,
                 const base_census& census) {
  if (census.records() == 0 && !head.empty()) {
    put(to, "kalmot: warning: no ");
    put(to, format_name(format));
    put(to, " record was found in ");
    put(to, input);
    const std::optional<input_format> looks = format_of_first_line(head);
    if (looks && *looks != format) {
      put(to, "; its first line suggests ");
      if (*looks == input_format::normal) put(to, "the normal format (no format word)");
      else put(to, format_word(*looks));
    }
    put(to, "\n");
  }
  if (census.only_uppercase())
    put(to,
        "kalmot: warning: no lowercase a, c, g or t was read, only uppercase: --ignore-case (or --lenient) scans "
        "A, C, G and T\n");
}

void write_hint(std::FILE* to, const fatal_error& e, input_format format, std::string_view input,
                std::string_view record, std::string_view head) {
  put(to, "kalmot: in ");
  put(to, input);
  if (!record.empty()) {
    put(to, ", record ");
    put(to, record);
  }
  const fatal_detail& d = e.detail();
  const std::string_view option = d.what == fatal_detail::kind::bad_base ? option_for_byte(d.byte) : "";
  const std::optional<input_format> looks = format_of_first_line(head);
  if (!option.empty()) {
    put(to, "; ");
    put(to, option);
    put(to, " (or --lenient) reads ");
    std::fputc(d.byte, to);
  } else if (d.what != fatal_detail::kind::other && d.line_no == 1 && looks && *looks != format) {
    put(to, "; the first line opens a ");
    put(to, format_name(*looks));
    put(to, " record: read it with ");
    put(to, format_word(*looks));
  }
  put(to, "\n");
}
