// The progress line. It is redrawn from the stream's reads and at each
// record's end, at most four times a second; "\r" takes the cursor back to
// the line's start and blanks clear what a longer line before left.
#include "progress.h"

#include <cstdio>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>


namespace progress_detail {
bool shown = false;
}

namespace {

struct progress_state {
  double started = 0;
  double drawn_at = 0;
  bool drawn = false;
  unsigned long long total = 0;  // 0: size unknown
  unsigned long long read = 0;
  long records = 0;
  double bases = 0;
  int width = 0;  // of the line last drawn
};
progress_state st;

constexpr double redraw_every = 0.25;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void draw(double at) {
  char line[160];
  const double mb = static_cast<double>(st.read) / 1e6;
  const double elapsed = at - st.started;
  const double rate = elapsed > 0 ? st.bases / 1e6 / elapsed : 0;
  int n;
  if (st.total > 0) {
    const double percent = 100.0 * static_cast<double>(st.read) / static_cast<double>(st.total);
    n = std::snprintf(line, sizeof line, "\rkalmot: %.1f MB of %.1f MB (%.0f%%), %ld records, %.1f Mbases/s", mb,
                      static_cast<double>(st.total) / 1e6, percent > 100 ? 100 : percent, st.records, rate);
  } else {
    n = std::snprintf(line, sizeof line, "\rkalmot: %.1f MB read, %ld records, %.1f Mbases/s", mb, st.records, rate);
  }
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof line)) n = static_cast<int>(sizeof line) - 1;
  const int width = n;
  while (n < st.width && n < static_cast<int>(sizeof line) - 1) line[n++] = ' ';
  std::fwrite(line, 1, static_cast<std::size_t>(n), stderr);
  st.width = width;
  st.drawn = true;
  st.drawn_at = at;
}

void maybe_draw() {
  const double at = now();
  if (!st.drawn || at - st.drawn_at >= redraw_every) draw(at);
}

}  // namespace

namespace progress_detail {

void bytes(std::size_t n) {
  st.read += n;
  maybe_draw();
}

void record(long bases) {
  ++st.records;
  st.bases += static_cast<double>(bases);
  maybe_draw();
}

}  // namespace progress_detail

void progress_start(int fd, bool asked) {
  if (!asked || !::isatty(STDERR_FILENO)) return;
  struct stat s{};
  if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) st.total = static_cast<unsigned long long>(s.st_size);
  st.started = now();
  progress_detail::shown = true;
}

void progress_end() {
  if (!progress_detail::shown) return;
  progress_detail::shown = false;
  draw(now());
  std::fputc('\n', stderr);
}
