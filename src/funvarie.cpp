// Assorted helpers every reader uses: opening the input as one buffered byte
// stream (plain or gzip), splitting it into bounded lines, cleaning sequence
// lines down to their bases, the header-pattern pieces, and the fatal exit.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ider.h"

struct instream {
  int fd;
  const char* name;       // as given on the command line, for messages
  char* buf;              // text not yet handed out lies in [pos, end)
  std::size_t pos;
  std::size_t end;
  bool eof;               // nothing more to read or to decompress
  bool gzip;
  bool in_member;         // inside a gzip member whose end has not come
  bool broken;            // the gzip stream failed after the text before it
  bool sniffed;           // the first bytes have been read and looked at
  z_stream z;
  unsigned char* zbuf;    // compressed bytes waiting for inflate
};

namespace {

constexpr std::size_t text_capacity = std::size_t{1} << 18;
constexpr std::size_t gzip_capacity = std::size_t{1} << 16;
static_assert(text_capacity > 2 * riga_max, "a whole line must fit after the carried-over piece");
static_assert(gzip_capacity <= text_capacity, "the first read must fit the text buffer");

[[noreturn]] void cannot_read(const instream* in) { escif("Cannot read file: %s", in->name); }

void* checked_malloc(std::size_t n) {
  void* p = std::malloc(n);
  if (!p) esci("No Memory for input buffer!");
  return p;
}

// read(2) that retries interrupted calls; 0 at end of file.
std::size_t read_some(instream* in, void* dst, std::size_t room) {
  for (;;) {
    ssize_t got = ::read(in->fd, dst, room);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) cannot_read(in);
  }
}

void start_gzip(instream* in) {
  in->gzip = true;
  in->zbuf = static_cast<unsigned char*>(checked_malloc(gzip_capacity));
  std::memcpy(in->zbuf, in->buf, in->end);
  in->z = z_stream{};
  in->z.next_in = in->zbuf;
  in->z.avail_in = static_cast<uInt>(in->end);
  in->end = 0;
  // 16 + MAX_WBITS: gzip wrapper only, so anything else is a corrupt stream.
  if (inflateInit2(&in->z, 16 + MAX_WBITS) != Z_OK) esci("No Memory for input buffer!");
  in->in_member = true;
}

// Decompresses into [end, text_capacity) until some text comes out or the
// input ends. Members follow one another until the compressed input ends;
// input that ends inside a member is a truncated file. Text decompressed
// before a fault is still handed out: the fault is reported when the
// reader asks for more.
void inflate_more(instream* in) {
  if (in->broken) cannot_read(in);
  in->z.next_out = reinterpret_cast<Bytef*>(in->buf + in->end);
  in->z.avail_out = static_cast<uInt>(text_capacity - in->end);
  const uInt room = in->z.avail_out;
  while (in->z.avail_out == room && !in->broken) {
    if (in->z.avail_in == 0) {
      std::size_t got = read_some(in, in->zbuf, gzip_capacity);
      if (got == 0) {
        if (in->in_member) cannot_read(in);
        in->eof = true;
        break;
      }
      in->z.next_in = in->zbuf;
      in->z.avail_in = static_cast<uInt>(got);
    }
    if (!in->in_member) {
      if (inflateReset(&in->z) != Z_OK) cannot_read(in);
      in->in_member = true;
    }
    int rc = inflate(&in->z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END)
      in->in_member = false;
    else if (rc != Z_OK)
      in->broken = true;
  }
  in->end = text_capacity - in->z.avail_out;
  if (in->broken && in->end == 0) cannot_read(in);
}

void sniff_format(instream* in);

// Moves the unread tail to the front of the buffer and adds more text. The
// first call reads the first bytes and tells plain text from gzip.
void refill(instream* in) {
  if (!in->sniffed) {
    in->sniffed = true;
    sniff_format(in);
    return;
  }
  std::size_t left = in->end - in->pos;
  std::memmove(in->buf, in->buf + in->pos, left);
  in->pos = 0;
  in->end = left;
  if (in->gzip) {
    inflate_more(in);
    return;
  }
  std::size_t got = read_some(in, in->buf + in->end, text_capacity - in->end);
  if (got == 0) in->eof = true;
  in->end += got;
}

// Fills the buffer with the first bytes so that the gzip magic can be seen.
// No more is read than the gzip buffer can take over.
void sniff_format(instream* in) {
  while (in->end < 2) {
    std::size_t got = read_some(in, in->buf + in->end, gzip_capacity - in->end);
    if (got == 0) {
      in->eof = true;
      return;
    }
    in->end += got;
  }
  if (static_cast<unsigned char>(in->buf[0]) == 0x1f && static_cast<unsigned char>(in->buf[1]) == 0x8b) {
    start_gzip(in);
    inflate_more(in);
  }
}

bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void skip_white(std::string_view& rest) {
  std::size_t i = 0;
  while (i < rest.size() && is_white(static_cast<unsigned char>(rest[i]))) ++i;
  rest.remove_prefix(i);
}

enum : unsigned char { skipped = 0, kept = 1, refused = 2 };

constexpr std::array<unsigned char, 256> base_class = [] {
  std::array<unsigned char, 256> t{};
  for (auto& c : t) c = refused;
  for (unsigned char c : std::string_view(" \t\n\v\f\r0123456789")) t[c] = skipped;
  for (unsigned char c : std::string_view("ACDGKMNRSTVXacdgkmnrstvx")) t[c] = kept;
  return t;
}();

// The message shows the (up to) three bytes of the line before the bad one;
// nothing outside the line is read.
[[noreturn]] void bad_base(std::string_view riga, std::size_t at, long nrighe) {
  char err_str[80];
  int n = std::snprintf(err_str, sizeof err_str, "Base unknown! Line: %ld, Seq: ...", nrighe);
  std::size_t from = at >= 3 ? at - 3 : 0;
  std::size_t shown = at - from + 1;
  std::memcpy(err_str + n, riga.data() + from, shown);
  err_str[n + shown] = '\0';
  esci(err_str);
}

// Every block of bases starts with this header, which says how it was made.
struct bases_header {
  std::size_t size;  // bytes for the caller
  bool mapped;
};
constexpr std::size_t header_room = 64;  // keeps the bases 64-byte aligned
constexpr std::size_t map_from = std::size_t{1} << 20;

std::size_t mapping_size(std::size_t size) {
  const std::size_t page = 4096;
  return (size + header_room + page - 1) / page * page;
}

char* bases_of(void* block, std::size_t size, bool mapped) {
  auto* h = static_cast<bases_header*>(block);
  h->size = size;
  h->mapped = mapped;
  return static_cast<char*>(block) + header_room;
}

bases_header* header_of(void* bases) {
  return reinterpret_cast<bases_header*>(static_cast<char*>(bases) - header_room);
}

void* map_bases(std::size_t size) {
  void* m = ::mmap(nullptr, mapping_size(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  // A genome's bases fill hundreds of megabytes: huge pages take a fault
  // where small ones take five hundred. Where the system offers none, the
  // advice is ignored.
  ::madvise(m, mapping_size(size), MADV_HUGEPAGE);
  return m;
}

}  // namespace

char* bases_alloc(std::size_t size) {
  if (size > SIZE_MAX - 2 * map_from) return nullptr;
  if (size >= map_from) {
    void* m = map_bases(size);
    return m ? bases_of(m, size, true) : nullptr;
  }
  void* p = std::malloc(size + header_room);
  return p ? bases_of(p, size, false) : nullptr;
}

char* bases_realloc(char* bases, std::size_t size) {
  if (!bases) return bases_alloc(size);
  if (size > SIZE_MAX - 2 * map_from) return nullptr;
  bases_header* h = header_of(bases);
  if (h->mapped) {
    // The pages move with their mapping: nothing is copied.
    void* m = ::mremap(h, mapping_size(h->size), mapping_size(size), MREMAP_MAYMOVE);
    if (m == MAP_FAILED) return nullptr;
    ::madvise(m, mapping_size(size), MADV_HUGEPAGE);
    return bases_of(m, size, true);
  }
  if (size < map_from) {
    void* p = std::realloc(h, size + header_room);
    return p ? bases_of(p, size, false) : nullptr;
  }
  char* grown = bases_alloc(size);
  if (!grown) return nullptr;
  std::memcpy(grown, bases, h->size);
  std::free(h);
  return grown;
}

void bases_free(char* bases) {
  if (!bases) return;
  bases_header* h = header_of(bases);
  if (h->mapped)
    ::munmap(h, mapping_size(h->size));
  else
    std::free(h);
}

[[noreturn]] void esci(const char* msg) {
  // Report lines go out before the error line, so that a reader of both
  // streams sees everything that was found up to the failure.
  std::fflush(stdout);
  std::fprintf(stderr, "\nERROR: %s\n", msg);
#ifdef KALMOT_FATAL_THROWS
  throw fatal_error{};
#else
  std::exit(-1);
#endif
}

[[noreturn]] void escif(const char* fmt, ...) {
  // Room for every message but one naming a long file; that one gets a
  // buffer of its own, or is cut if even that much memory is gone.
  char err_str[256];
  std::va_list args;
  va_start(args, fmt);
  std::va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(err_str, sizeof err_str, fmt, args);
  va_end(args);
  if (n >= static_cast<int>(sizeof err_str)) {
    if (char* whole = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1))) {
      std::vsnprintf(whole, static_cast<std::size_t>(n) + 1, fmt, again);
      va_end(again);
      esci(whole);
    }
  }
  va_end(again);
  esci(err_str);
}

instream* apri_fd(int fd, const char* name) {
  auto* in = new (std::nothrow) instream{};
  if (!in) esci("No Memory for input buffer!");
  in->fd = fd;
  in->name = name;
  in->buf = static_cast<char*>(checked_malloc(text_capacity));
  // Nothing is read yet: a read error, or a broken gzip header, shows when
  // the reader asks for its first line.
  return in;
}

instream* aprifile(const char* inpath) {
  if (!inpath) esci("Syntax: kalmot [-fasta] [-genbank] <filename>|<->");
  if (std::strcmp(inpath, "-") == 0) return infile = apri_fd(STDIN_FILENO, "-");
  int fd = ::open(inpath, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) escif("Cannot open file: %s", inpath);
  return infile = apri_fd(fd, inpath);
}

void chiudifile(instream* in) {
  if (!in) return;
  if (in->gzip) inflateEnd(&in->z);
  ::close(in->fd);
  std::free(in->zbuf);
  std::free(in->buf);
  delete in;
}

std::string_view leggi_riga(instream* in, std::size_t maxlen) {
  for (;;) {
    const char* p = in->buf + in->pos;
    std::size_t avail = in->end - in->pos;
    std::size_t look = avail < maxlen ? avail : maxlen;
    if (const void* nl = std::memchr(p, '\n', look)) look = static_cast<const char*>(nl) - p + 1;
    else if (avail < maxlen && !in->eof) {
      refill(in);
      continue;
    }
    in->pos += look;
    return {p, look};
  }
}

char* try_clean_seq_portable(std::string_view riga, char* sq) {
  char* out = sq;
  unsigned char seen = 0;
  for (char ch : riga) {
    unsigned char cls = base_class[static_cast<unsigned char>(ch)];
    seen |= cls;
    *out = ch;
    out += cls & kept;
  }
  if (seen & refused) return nullptr;
  *out = '\0';
  return out;
}

#if defined(__x86_64__)
namespace {

// Bytes are classed sixteen at a time by their two nibbles: each table
// gives, per nibble value, the classes that nibble allows, and a byte is in
// the classes both of its nibbles allow. Classes: letters with high nibble
// 4 or 6 (A C D G K M N), letters with 5 or 7 (R S T V X), blank, the
// control blanks tab to carriage return, digits.
enum : unsigned char { letters_ao = 1, letters_px = 2, blank = 4, control_blank = 8, digit = 16 };

constexpr unsigned char low_nibble_class(unsigned lo) {
  unsigned char c = 0;
  if (lo == 1 || lo == 3 || lo == 4 || lo == 7 || lo == 11 || lo == 13 || lo == 14) c |= letters_ao;
  if (lo == 2 || lo == 3 || lo == 4 || lo == 6 || lo == 8) c |= letters_px;
  if (lo == 0) c |= blank;
  if (lo >= 9 && lo <= 13) c |= control_blank;
  if (lo <= 9) c |= digit;
  return c;
}

constexpr unsigned char high_nibble_class(unsigned hi) {
  switch (hi) {
    case 4: case 6: return letters_ao;
    case 5: case 7: return letters_px;
    case 2: return blank;
    case 0: return control_blank;
    case 3: return digit;
    default: return 0;
  }
}

// For each 8-bit mask of bytes to keep, the positions of its set bits, and
// how many there are.
struct compaction {
  unsigned char index[8];
  unsigned char count;
};
constexpr std::array<compaction, 256> compactions = [] {
  std::array<compaction, 256> t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (m & (1u << b)) t[m].index[n++] = static_cast<unsigned char>(b);
    t[m].count = static_cast<unsigned char>(n);
    for (; n < 8; ++n) t[m].index[n] = 0x80;
  }
  return t;
}();

struct alignas(16) nibble_table {
  unsigned char bytes[16];
};
constexpr nibble_table table_of(unsigned char (*classify)(unsigned)) {
  nibble_table t{};
  for (unsigned i = 0; i < 16; ++i) t.bytes[i] = classify(i);
  return t;
}
constexpr nibble_table low_classes = table_of(low_nibble_class);
constexpr nibble_table high_classes = table_of(high_nibble_class);

// Keeps the bytes of v whose bit is set in keep (16 bits), in order; writes
// up to 24 bytes from out.
__attribute__((target("ssse3"))) inline void compact16(__m128i v, unsigned keep, char*& out) {
  const compaction& low = compactions[keep & 0xff];
  const compaction& high = compactions[(keep >> 8) & 0xff];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(low.index))));
  out += low.count;
  // the 0x80 padding stays >= 0x80 after adding 8, so it still yields zero
  __m128i high_index = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(high.index)), _mm_set1_epi8(8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, high_index));
  out += high.count;
}

// Cleans sixteen bytes, leaving out those whose bit is set in done (already
// cleaned by the chunk before). Whatever it keeps, it may write up to 24
// bytes from out; returns false for a refused byte.
__attribute__((target("ssse3"))) inline bool clean16(__m128i v, unsigned done, char*& out) {
  const __m128i nibble = _mm_set1_epi8(0x0f), letter = _mm_set1_epi8(letters_ao | letters_px);
  const __m128i zero = _mm_setzero_si128();
  __m128i cls = _mm_and_si128(
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(low_classes.bytes)), _mm_and_si128(v, nibble)),
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(high_classes.bytes)),
                       _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
  if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(cls, zero))) & ~done) != 0) return false;
  unsigned keep = (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(cls, letter), zero))) ^ 0xffffu) & ~done;
  if (keep == 0xffffu) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    out += 16;
    return true;
  }
  compact16(v, keep, out);
  return true;
}

// Bit j: byte j is a, c, g, t or n, in either case; such bytes, most of a
// FASTA line, are copied as they stand.
__attribute__((target("avx2"))) inline unsigned common_letters32(__m256i v) {
  __m256i f = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  __m256i m = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(f, _mm256_set1_epi8('a')),
                                              _mm256_cmpeq_epi8(f, _mm256_set1_epi8('c'))),
                              _mm256_or_si256(_mm256_cmpeq_epi8(f, _mm256_set1_epi8('g')),
                                              _mm256_cmpeq_epi8(f, _mm256_set1_epi8('t'))));
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(f, _mm256_set1_epi8('n')));
  return static_cast<unsigned>(_mm256_movemask_epi8(m));
}

__attribute__((target("avx2"))) char* try_clean_avx2(std::string_view riga, char* sq) {
  const char* p = riga.data();
  const std::size_t n = riga.size();
  if (n < 16) return try_clean_seq_portable(riga, sq);
  char* out = sq;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (common_letters32(v) == 0xffffffffu) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      out += 32;
      continue;
    }
    if (!clean16(_mm256_castsi256_si128(v), 0, out) || !clean16(_mm256_extracti128_si256(v, 1), 0, out))
      return nullptr;
  }
  if (i < n && n >= 32 && out == sq + i) {
    // Everything so far was kept as it stands: the last 32 bytes of the line
    // can be copied over the bytes already written, which they repeat,
    // when they are letters up to a closing newline.
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32));
    unsigned letters = common_letters32(v);
    bool newline_last = p[n - 1] == '\n';
    if (letters == 0xffffffffu || (letters == 0x7fffffffu && newline_last)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sq + n - 32), v);
      out = sq + n - (letters == 0xffffffffu ? 0 : 1);
      *out = '\0';
      return out;
    }
  }
  if (i + 16 <= n) {
    if (!clean16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), 0, out)) return nullptr;
    i += 16;
  }
  if (i < n) {
    unsigned done = (1u << (i - (n - 16))) - 1;
    if (!clean16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), done, out)) return nullptr;
  }
  *out = '\0';
  return out;
}

// Keeps the bytes of v whose bit is set in keep; writes up to 48 bytes
// from out.
__attribute__((target("avx2"))) inline void compact32(__m256i v, unsigned keep, char*& out) {
  compact16(_mm256_castsi256_si128(v), keep & 0xffffu, out);
  compact16(_mm256_extracti128_si256(v, 1), keep >> 16, out);
}

// Bit j: byte j is a blank or a digit, the layout of a GenBank sequence line.
__attribute__((target("avx2"))) inline unsigned blanks_and_digits32(__m256i v) {
  __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
  __m256i blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(digit, blank)));
}

__attribute__((target("avx2"))) std::size_t take_plain_lines_avx2(instream* in, std::size_t longest, bool numbered,
                                                                   char* dst, std::size_t room, long& lines) {
  const char* p = in->buf + in->pos;
  const std::size_t avail = in->end - in->pos;
  // Most often the line that ends a run of sequence lines shows it at once.
  if (avail == 0 || base_class[static_cast<unsigned char>(*p)] == refused) return 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  char* out = dst;
  std::size_t line_start = 0;  // where the line being read began
  std::size_t taken = 0;       // input of the whole lines handed over
  char* taken_out = dst;
  long count = 0;
  constexpr std::size_t reach = 64;  // most a chunk may write past out
  // A chunk may load the 32 bytes after it as well.
  for (std::size_t i = 0; i + 64 <= avail && static_cast<std::size_t>(out - dst) + reach <= room; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    unsigned letters = common_letters32(v);
    unsigned ends = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, newline)));
    unsigned layout = numbered ? blanks_and_digits32(v) : 0;
    if ((letters | ends | layout) != 0xffffffffu) break;
    char* chunk_out = out;
    if (layout != 0) {
      compact32(v, letters, out);
    } else if (ends == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      out += 32;
    } else if ((ends & (ends - 1)) == 0) {
      // One newline, at b: the bytes after it are the same bytes loaded
      // one further on, stored over the newline.
      unsigned b = static_cast<unsigned>(__builtin_ctz(ends));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + b + 1)));
      out += 31;
    } else {
      compact32(v, letters, out);
    }
    bool too_long = false;
    for (unsigned e = ends; e != 0; e &= e - 1) {
      unsigned b = static_cast<unsigned>(__builtin_ctz(e));
      std::size_t line_end = i + b + 1;
      if (line_end - line_start > longest) {
        too_long = true;
        break;
      }
      taken = line_start = line_end;
      taken_out = chunk_out + __builtin_popcount(letters & ((1u << b) - 1));
      ++count;
    }
    if (too_long || i + 32 - line_start > longest) break;
  }
  in->pos += taken;
  lines += count;
  return static_cast<std::size_t>(taken_out - dst);
}

}  // namespace
#endif

std::size_t take_plain_lines(instream* in, std::size_t longest, bool numbered, char* dst, std::size_t room,
                             long& lines) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return take_plain_lines_avx2(in, longest, numbered, dst, room, lines);
#endif
  (void)in, (void)longest, (void)numbered, (void)dst, (void)room, (void)lines;
  return 0;
}

char* try_clean_seq(std::string_view riga, char* sq) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return try_clean_avx2(riga, sq);
#endif
  return try_clean_seq_portable(riga, sq);
}

char* clean_seq(std::string_view riga, long nrighe, char* sq) {
  if (char* end = try_clean_seq(riga, sq)) return end;
  for (std::size_t i = 0;; ++i)
    if (base_class[static_cast<unsigned char>(riga[i])] == refused) bad_base(riga, i, nrighe);
}

bool match_literal(std::string_view& rest, std::string_view literal) {
  if (!rest.starts_with(literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

std::string_view scan_token(std::string_view& rest) {
  skip_white(rest);
  std::size_t i = 0;
  while (i < rest.size() && !is_white(static_cast<unsigned char>(rest[i]))) ++i;
  std::string_view token = rest.substr(0, i);
  rest.remove_prefix(i);
  return token;
}

bool scan_long(std::string_view& rest, long& value) {
  skip_white(rest);
  std::size_t i = 0;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  std::size_t first_digit = i;
  // Accumulate towards the sign so that LONG_MIN itself is reachable.
  long v = 0;
  bool clamped = false;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    int d = rest[i] - '0';
    if (clamped) continue;
    long next;
    if (negative ? __builtin_mul_overflow(v, 10, &next) || __builtin_sub_overflow(next, d, &next)
                 : __builtin_mul_overflow(v, 10, &next) || __builtin_add_overflow(next, d, &next)) {
      clamped = true;
      v = negative ? LONG_MIN : LONG_MAX;
      continue;
    }
    v = next;
  }
  if (i == first_digit) return false;
  rest.remove_prefix(i);
  value = v;
  return true;
}
