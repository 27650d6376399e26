// The input stream: 256 KiB reads, a buffer that stays in cache, split into
// lines exactly as fgets with a bounded buffer would split them.
#include "instream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decompress.h"
#include "fatal.h"
#include "progress.h"
#include "wide_reads.h"

static_assert(stream_capacity > 2 * longest_line, "a whole line must fit after the carried-over piece");

namespace {

// The first bytes decide between plain text, a compressed stream, and a
// container kalmot does not read. Reads go on only while the bytes so far
// could still open a magic number; no more is read than one read of
// compressed input would take, so that the decoder can take them over.
constexpr std::size_t sniff_most = std::size_t{1} << 16;
static_assert(sniff_most <= stream_capacity, "the first read must fit the text buffer");

void sniff_format(instream* in) {
  sniffed s;
  for (;;) {
    s = sniff_packing(reinterpret_cast<const unsigned char*>(in->buf), in->end);
    if (s.need <= in->end || in->eof || in->end >= sniff_most) break;
    std::size_t got = read_some(in, in->buf + in->end, sniff_most - in->end);
    if (got == 0) in->eof = true;
    in->end += got;
  }
  if (s.kind == packing::refused) cannot_read(in);
  if (s.kind != packing::plain) {
    start_decoder(in, s.kind);
    decode_more(in);
  }
}

// Moves the unread tail to the front of the buffer and adds more text.
void refill(instream* in) {
  if (!in->sniffed) {
    in->sniffed = true;
    sniff_format(in);
    return;
  }
  // The decoder puts the unread tail before its next text itself.
  if (in->dec) {
    decode_more(in);
    return;
  }
  if (wide_refill(in)) return;
  std::size_t left = in->end - in->pos;
  std::memmove(in->buf, in->buf + in->pos, left);
  in->pos = 0;
  in->end = left;
  std::size_t got = read_some(in, in->buf + in->end, stream_capacity - in->end);
  if (got == 0) in->eof = true;
  in->end += got;
}

}  // namespace

[[noreturn]] void cannot_read(const instream* in) { fatalf("Cannot read file: %s", in->name); }

std::size_t read_some(instream* in, void* dst, std::size_t room) {
  for (;;) {
    ssize_t got = ::read(in->fd, dst, room);
    if (got >= 0) {
      progress_bytes(static_cast<std::size_t>(got));
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) cannot_read(in);
  }
}

instream* open_stream(int fd, const char* name, unsigned threads) {
  auto* in = new (std::nothrow) instream{};
  if (!in) {
    ::close(fd);
    fatal("No Memory for input buffer!");
  }
  in->fd = fd;
  in->name = name;
  in->threads = threads;
  in->buf = in->store = static_cast<char*>(std::malloc(stream_capacity));
  if (!in->buf) {
    close_stream(in);
    fatal("No Memory for input buffer!");
  }
  return in;
}

instream* open_input(const char* path, unsigned threads) {
  if (!path) fatal("Syntax: kalmot [-fasta] [-genbank] <filename>|<->");
  if (std::strcmp(path, "-") == 0) return open_stream(STDIN_FILENO, "-", threads);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) fatalf("Cannot open file: %s", path);
  return open_stream(fd, path, threads);
}

void close_stream(instream* in) {
  if (!in) return;
  if (in->dec) end_decoder(in);
  end_wide_reading(in);
  ::close(in->fd);
  std::free(in->store);
  delete in;
}

namespace {

[[gnu::noinline]] void take_head(instream* in, const char* p, std::size_t n) {
  in->head_taken = true;
  if (n > sizeof in->head) n = sizeof in->head;
  std::memcpy(in->head, p, n);
  in->head_size = static_cast<unsigned char>(n);
}

}  // namespace

std::string_view read_line(instream* in, std::size_t maxlen) {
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
    if (!in->head_taken) [[unlikely]]
      take_head(in, p, look);
    return {p, look};
  }
}
