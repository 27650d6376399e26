#include "wide_reads.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bulk_lines.h"
#include "clean.h"
#include "hidden_settings.h"
#include "instream.h"
#include "progress.h"
#include "record_memory.h"
#include "side_jobs.h"

struct wide_reading {
  side_jobs* crew = nullptr;
  wide_settings settings;
  bool wanted = false;  // a run of plain lines has shown that is worth sharing
  bool numbered = false;  // whether the reader's sequence lines are numbered (GenBank)
  bool looked = false;  // whether the file has been looked at
  bool by_position = false;
  // Whether a take was shared out since the buffer was last filled, and
  // how many times it has been filled.
  bool shared = false;
  std::size_t fills = 0;
  off_t file_at = 0;    // where the next read by position starts
  char* buffer = nullptr;
  std::size_t capacity = 0;
  // The bytes of each block of the buffer that the reader's plain lines
  // drop, counted by the thread that read it while it was at hand; then
  // summed over the blocks before each block, as far as the text came whole.
  std::vector<std::uint32_t> dropped;
  std::size_t counted_blocks = 0;
};

namespace {

// The blocks the buffer's bytes are counted in, and the reads a slice is
// read in, so that each block is counted while the read left it in cache.
constexpr std::size_t count_block = std::size_t{1} << 14;
constexpr std::size_t read_piece = 4 * count_block;

// A regular file with enough left to read gets the wide buffer, the text
// not yet handed out moved into it.
void look_at_file(instream* in, wide_reading& w) {
  w.looked = true;
  if (address_space_limited()) return;
  struct stat st;
  if (::fstat(in->fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const off_t at = ::lseek(in->fd, 0, SEEK_CUR);
  if (at < 0 || st.st_size - at < static_cast<off_t>(w.settings.file_from)) return;
  // On two threads the halves barely pay for the buffer.
  if (w.crew->width() < 3) return;
  const std::size_t capacity = std::max(w.settings.buffer, stream_capacity);
  char* buffer = bases_alloc(capacity);
  if (!buffer) return;  // the usual buffer serves
  try {
    w.dropped.resize(capacity / count_block + 1);
  } catch (const std::bad_alloc&) {
    bases_free(buffer);
    return;
  }
  w.buffer = buffer;
  w.capacity = capacity;
  w.file_at = at;
  w.by_position = true;
}

// pread(2) until the slice is full or the file ends; errno of a failure.
struct slice_read {
  std::size_t got = 0;
  int error = 0;
};

slice_read read_slice(int fd, char* dst, std::size_t size, off_t at) {
  slice_read r;
  while (r.got < size) {
    const ssize_t n = ::pread(fd, dst + r.got, size - r.got, at + static_cast<off_t>(r.got));
    if (n > 0) {
      r.got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      r.error = errno;
      break;
    }
  }
  return r;
}

// Reads [from, to) of the buffer from the file position of from, counting
// each block from the first at or after owned_from as soon as it is whole.
slice_read read_and_count(wide_reading& w, int fd, std::size_t owned_from, std::size_t from, std::size_t to,
                          off_t file_at) {
  slice_read done;
  std::size_t at = from, block = owned_from / count_block;
  while (at < to) {
    const std::size_t piece_end = std::min(to, (at / read_piece + 1) * read_piece);
    const slice_read r = read_slice(fd, w.buffer + at, piece_end - at, file_at + static_cast<off_t>(at - from));
    at += r.got;
    for (; (block + 1) * count_block <= at; ++block)
      w.dropped[block] =
          static_cast<std::uint32_t>(dropped_bytes(w.buffer + block * count_block, count_block, w.numbered));
    if (r.error || at < piece_end) {
      done.error = r.error;
      break;
    }
  }
  done.got = at - from;
  return done;
}

// The bytes before pos (in the text of the buffer) that plain lines drop:
// the blocks before pos's own were counted as they were read.
std::size_t dropped_before(const wide_reading& w, std::size_t pos) {
  const std::size_t block = pos / count_block;
  return w.dropped[block] + dropped_bytes(w.buffer + block * count_block, pos - block * count_block, w.numbered);
}

// Slices below this are not worth a thread.
constexpr std::size_t slice_least = std::size_t{1} << 16;

unsigned slices_for(side_jobs& crew, std::size_t bytes, std::size_t least) {
  const std::size_t most = std::max<std::size_t>(1, bytes / least);
  return static_cast<unsigned>(std::min<std::size_t>(crew.width(), most));
}

}  // namespace

wide_settings wide_settings_from_env(const char* value) {
  wide_settings s;
  if (!value) return s;
  wide_settings t;
  const char* p = value;
  if (!read_size(p, t.probe) || *p++ != ',' || !read_size(p, t.buffer) || *p++ != ',' ||
      !read_size(p, t.file_from) || *p != '\0')
    return s;
  return t;
}

void lend_threads(instream* in, side_jobs* crew, const wide_settings& s) {
  if (!crew || in->wide) return;
  in->wide = new (std::nothrow) wide_reading{};
  if (!in->wide) return;  // read on one thread
  in->wide->crew = crew;
  in->wide->settings = s;
}

void end_wide_reading(instream* in) {
  if (!in->wide) return;
  // The descriptor's offset is left where reads would have left it, for
  // whoever shares it (a shell's standard input read on after kalmot).
  if (in->wide->by_position) ::lseek(in->fd, in->wide->file_at, SEEK_SET);
  if (in->buf == in->wide->buffer) in->buf = in->store;
  bases_free(in->wide->buffer);
  delete in->wide;
  in->wide = nullptr;
}

namespace {

// A whole buffer read without a run of plain lines long enough to share:
// the records are small, and the stream's own buffer, which stays in
// cache, serves them better. The reads go on from where these stopped.
void read_as_before(instream* in, wide_reading& w) {
  const std::size_t left = in->end - in->pos;
  std::memcpy(in->store, in->buf + in->pos, left);
  in->buf = in->store;
  in->pos = 0;
  in->end = left;
  if (::lseek(in->fd, w.file_at, SEEK_SET) < 0) cannot_read(in);
  w.by_position = false;
  bases_free(w.buffer);
  w.buffer = nullptr;
}

}  // namespace

bool wide_refill(instream* in) {
  if (!in->wide || in->dec) return false;
  wide_reading& w = *in->wide;
  if (!w.looked && w.wanted) look_at_file(in, w);
  if (!w.by_position) return false;
  if (w.fills > 0 && !w.shared) {
    read_as_before(in, w);
    return false;
  }
  ++w.fills;
  w.shared = false;
  // The unread tail goes to the front of the wide buffer (from the
  // stream's own, the first time).
  const std::size_t left = in->end - in->pos;
  std::memmove(w.buffer, in->buf + in->pos, left);
  in->buf = w.buffer;
  in->pos = 0;
  in->end = left;
  const std::size_t room = w.capacity - left;
  const unsigned n = slices_for(*w.crew, room, slice_least);
  // Slices on block boundaries, so that each block is one thread's; the
  // first also counts the tail carried over before it.
  const std::size_t each = (w.capacity / n + count_block - 1) / count_block * count_block;
  auto slice_from = [&](std::size_t j) { return std::min(w.capacity, std::max(left, j * each)); };
  auto slice_to = [&](std::size_t j) { return j + 1 == n ? w.capacity : slice_from(j + 1); };
  std::vector<slice_read> reads(n);
  w.counted_blocks = 0;
  w.crew->run_all(n, [&](std::size_t j) {
    const std::size_t from = slice_from(j), to = slice_to(j);
    reads[j] = read_and_count(w, in->fd, j == 0 ? 0 : j * each, from, to,
                              w.file_at + static_cast<off_t>(from - left));
  });
  // The text is what came in one piece from the start; a slice that came
  // short ends it, and what the slices after it read is read again.
  std::size_t got = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (reads[j].error) {
      errno = reads[j].error;
      cannot_read(in);
    }
    got += reads[j].got;
    if (reads[j].got < slice_to(j) - slice_from(j)) break;
  }
  // Every block inside the text was counted whole by its reader.
  w.counted_blocks = (left + got) / count_block;
  std::uint32_t before = 0;
  for (std::size_t b = 0; b <= w.counted_blocks; ++b) {
    const std::uint32_t own = b < w.counted_blocks ? w.dropped[b] : 0;
    w.dropped[b] = before;
    before += own;
  }
  progress_bytes(got);
  if (got == 0) in->eof = true;
  in->end += got;
  w.file_at += static_cast<off_t>(got);
  return true;
}

void note_plain_run(instream* in, std::size_t taken, bool numbered) {
  wide_reading* w = in->wide;
  if (!w || w->looked || taken < std::min(w->settings.probe, slice_least)) return;
  w->wanted = true;
  w->numbered = numbered;
}

std::size_t wide_probe(const instream* in) {
  return in->wide && in->wide->by_position ? in->wide->settings.probe : SIZE_MAX;
}

bulk_take take_wide(instream* in, bulk_kernel kernel, const char* p, std::size_t avail, std::size_t longest,
                    bool numbered, bool fold, char* dst, std::size_t room) {
  wide_reading& w = *in->wide;
  const bulk_take none{0, 0, 0};
  if (room <= clean_slack) return none;
  // Every byte may be a base: only whole lines that fit before the slack.
  std::size_t usable = std::min(avail, room - clean_slack);
  const void* last_end = usable ? ::memrchr(p, '\n', usable) : nullptr;
  if (!last_end) return none;
  usable = static_cast<std::size_t>(static_cast<const char*>(last_end) - p) + 1;
  const unsigned n = slices_for(*w.crew, usable, std::min(w.settings.probe, slice_least));
  if (n < 2) return kernel(p, usable, longest, numbered, fold, dst, room);
  w.shared = true;
  // Each slice a run of whole lines.
  std::vector<std::size_t> cut(n + 1, usable);
  cut[0] = 0;
  for (unsigned j = 1; j < n; ++j) {
    const std::size_t at = std::max(cut[j - 1], usable / n * j);
    const void* end = at < usable ? std::memchr(p + at, '\n', usable - at) : nullptr;
    cut[j] = end ? static_cast<std::size_t>(static_cast<const char*>(end) - p) + 1 : usable;
  }
  // The bases each slice keeps if its lines are all plain, from the blocks
  // counted as the buffer was read, and so where each slice's bases go.
  const auto offset = static_cast<std::size_t>(p - w.buffer);
  std::vector<std::size_t> kept(n, 0), at(n + 1, 0);
  std::size_t before = dropped_before(w, offset);
  for (unsigned j = 0; j < n; ++j) {
    const std::size_t after = dropped_before(w, offset + cut[j + 1]);
    kept[j] = cut[j + 1] - cut[j] - (after - before);
    before = after;
    at[j + 1] = at[j] + kept[j];
  }
  // Each slice cleaned straight into its place, writing nothing past it:
  // the kernel given no room beyond, and what it leaves taken exactly.
  std::vector<bulk_take> took(n, none);
  w.crew->run_all(n, [&](std::size_t j) {
    const std::size_t size = cut[j + 1] - cut[j];
    if (size == 0) return;
    const char* from = p + cut[j];
    char* to = dst + at[j];
    bulk_take t = kernel(from, size, longest, numbered, fold, to, kept[j]);
    if (t.taken < size) {
      const bulk_take rest = take_plain_lines_exactly(from + t.taken, size - t.taken, longest, numbered, fold,
                                                      to + t.bases);
      t.taken += rest.taken;
      t.bases += rest.bases;
      t.lines += rest.lines;
    }
    took[j] = t;
  });
  // The slices up to the first that stopped short; its bases lie in place,
  // since every slice before it kept what it was counted to keep. (A count
  // that were wrong would only stop the take early, at that slice.)
  bulk_take all = none;
  for (unsigned j = 0; j < n; ++j) {
    all.bases += took[j].bases;
    all.lines += took[j].lines;
    all.taken = cut[j] + took[j].taken;
    if (took[j].taken < cut[j + 1] - cut[j] || took[j].bases != kept[j]) break;
  }
  return all;
}
