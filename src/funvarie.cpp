// Opening the input, the one fatal exit of the program, and the cleaning of
// sequence lines down to their bases.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bases.h"
#include "ider.h"
#include "instream.h"
#include "kernels.h"
#include "options.h"
#include "progress.h"
#include "test_hooks.h"

namespace {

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

}  // namespace

[[noreturn]] void esci(const char* msg) {
  // Report lines go out before the error line, so that a reader of both
  // streams sees everything that was found up to the failure.
  std::fflush(stdout);
  progress_end();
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

instream* aprifile(const char* inpath) {
  if (!inpath) esci("Syntax: kalmot [-fasta] [-genbank] <filename>|<->");
  if (std::strcmp(inpath, "-") == 0) {
    progress_start(STDIN_FILENO);
    return infile = open_stream(STDIN_FILENO, "-");
  }
  int fd = ::open(inpath, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) escif("Cannot open file: %s", inpath);
  progress_start(fd);
  return infile = open_stream(fd, inpath);
}

void chiudifile(instream* in) { close_stream(in); }

namespace {

template <bool fold>
char* try_clean_table(std::string_view riga, char* sq, const byte_table& cls_of) {
  char* out = sq;
  unsigned char seen = 0;
  for (char ch : riga) {
    unsigned char cls = cls_of[static_cast<unsigned char>(ch)];
    seen |= cls;
    *out = fold ? static_cast<char>(folded_byte[static_cast<unsigned char>(ch)]) : ch;
    out += cls & kept;
  }
  if (seen & refused) return nullptr;
  *out = '\0';
  return out;
}

}  // namespace

[[gnu::noinline]] char* try_clean_seq_portable(std::string_view riga, char* sq) {
  const clean_mode mode = cleaning();
  if (mode.fold) return try_clean_table<true>(riga, sq, classes_of(mode));
  return try_clean_table<false>(riga, sq, classes_of(mode));
}

char* try_clean_seq(std::string_view riga, char* sq) {
  // Lines under 16 bytes are too short for the vector path to pay.
  static const bool vector = cpu_has_avx2();
  if (vector && riga.size() >= 16) {
    // Every line of a plain run comes this way: no mode to look at.
    if (!opts.ignore_case && !opts.iupac) [[likely]]
      return try_clean_avx2(riga, sq);
    return try_clean_avx2(riga, sq, cleaning());
  }
  return try_clean_seq_portable(riga, sq);
}

char* clean_seq(std::string_view riga, long nrighe, char* sq) {
  if (char* end = try_clean_seq(riga, sq)) return end;
  const byte_table& cls = classes_of(cleaning());
  for (std::size_t i = 0;; ++i)
    if (cls[static_cast<unsigned char>(riga[i])] == refused) bad_base(riga, i, nrighe);
}
