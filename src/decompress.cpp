// The decoder in front of the stream: it picks the engine for the
// container, runs it on the reader's thread (--threads 1), on a thread of
// its own, or for BGZF on a pool of inflating workers, and turns what
// stopped it into the program's messages, on the reader's thread only.
#include "decompress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <isa-l/igzip_lib.h>
#include <sched.h>

#include "bgzf.h"
#include "fatal.h"
#include "instream.h"
#include "packed_input.h"
#include "progress.h"
#include "text_engine.h"
#include "text_ring.h"

struct decoder {
  packed_input src;
  text_engine* engine = nullptr;
  text_ring* ring = nullptr;  // null: the engine runs on the reader's thread
  ring_slot* held = nullptr;  // the slot whose text the stream reads
  // Without threads: one slot of the engine's own, filled a slot's size at a
  // time as in the ring, so that the text never depends on the thread count.
  char* own = nullptr;
  inflate_state* states = nullptr;  // the BGZF workers' scratch
  text_outcome fault = text_outcome::more;
  std::uint64_t counted = 0;  // compressed bytes already given to the progress line
};

namespace {

// Compressed bytes read at a time; a BGZF block must fit whole.
constexpr std::size_t packed_capacity = std::size_t{1} << 18;
static_assert(packed_capacity >= bgzf_max_block, "a BGZF block must fit the compressed buffer");
static_assert(text_headroom > longest_line && bgzf_max_block > 2 * longest_line,
              "a line's unread part must fit before the next text, and a whole line after it");
// Text slots of one decompressing thread, and of the BGZF workers (one
// block each). Enough to go on unpacking while the reader scans a large
// record, which it can only do once the record has ended: 16 MiB is some
// 30 ms of inflating, the scan of 50 Mbases.
constexpr std::size_t stream_slots = 64;
constexpr std::size_t stream_slot_text = std::size_t{1} << 18;
constexpr std::size_t slots_per_worker = 16;
// The gzip engine fills slots of either size, holding back the end of each.
static_assert(stream_slot_text > gzip_held_back && bgzf_max_block > gzip_held_back,
              "a fill must have room for more than the text gzip holds back");

// A magic number, each byte of it within a range.
struct magic {
  const char* lo;
  const char* hi;
  std::size_t len;
  packing kind;
};

// Besides gzip: the formats read, then containers of other programs, never
// text. A line of text could open with "BZh" and a block size digit; not
// with the magic of bzip2's first block (or of the end of an empty stream)
// after them.
constexpr magic magics[] = {
    {"\x28\xb5\x2f\xfd", "\x28\xb5\x2f\xfd", 4, packing::zstd},
    {"\x50\x2a\x4d\x18", "\x5f\x2a\x4d\x18", 4, packing::zstd},  // a skippable frame first
    {"\xfd" "7zXZ\0", "\xfd" "7zXZ\0", 6, packing::xz},
    {"BZh1\x31\x41\x59\x26\x53\x59", "BZh9\x31\x41\x59\x26\x53\x59", 10, packing::bzip2},
    {"BZh1\x17\x72\x45\x38\x50\x90", "BZh9\x17\x72\x45\x38\x50\x90", 10, packing::bzip2},
    {"PK\x03\x04", "PK\x03\x04", 4, packing::refused},  // zip
    {"PK\x05\x06", "PK\x05\x06", 4, packing::refused},  // zip, empty
    {"PK\x07\x08", "PK\x07\x08", 4, packing::refused},  // zip, spanned
    {"7z\xbc\xaf\x27\x1c", "7z\xbc\xaf\x27\x1c", 6, packing::refused},
    {"Rar!\x1a\x07", "Rar!\x1a\x07", 6, packing::refused},
    {"\x04\x22\x4d\x18", "\x04\x22\x4d\x18", 4, packing::refused},  // LZ4 frame
    {"\x1f\x9d", "\x1f\x9d", 2, packing::refused},                  // compress (.Z)
    {"LZIP\x00", "LZIP\x01", 5, packing::refused},
};

// All of the magic matched; or, when the bytes end first, all of them do
// (need then grows to the magic's length).
bool opens_with(const unsigned char* p, std::size_t n, const magic& m, std::size_t& need) {
  const std::size_t k = n < m.len ? n : m.len;
  for (std::size_t i = 0; i < k; ++i)
    if (p[i] < static_cast<unsigned char>(m.lo[i]) || p[i] > static_cast<unsigned char>(m.hi[i])) return false;
  if (n >= m.len) return true;
  if (m.len > need) need = m.len;
  return false;
}

// The header of LZMA-alone (.lzma, as xz --format=lzma and lzma write it),
// a format with no magic number: the properties byte, the dictionary size
// and the text size, each held to what xz itself accepts when it tells the
// format by its content, the dictionary to the 4 KiB that xz and lzma
// write at least. That size's low byte is zero, which no text has there.
// The format has no check of its text, so damage could not be told from
// text: it is refused, like the archives.
bool lzma_alone_at(const unsigned char* p, std::size_t n, std::size_t& need) {
  constexpr std::size_t header = 13;
  if (n < 2 || p[0] >= 9 * 5 * 5 || p[1] != 0) return false;
  if (n < header) {
    if (header > need) need = header;
    return false;
  }
  const std::uint32_t dict = p[1] | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]} << 16 | std::uint32_t{p[4]} << 24;
  std::uint64_t size = 0;
  for (int i = 12; i >= 5; --i) size = size << 8 | p[i];
  // 2^n or 2^n + 2^(n-1), as xz rounds any other size up to.
  std::uint32_t rounded = dict - 1;
  rounded |= rounded >> 2;
  rounded |= rounded >> 3;
  rounded |= rounded >> 4;
  rounded |= rounded >> 8;
  rounded |= rounded >> 16;
  ++rounded;
  return dict >= 4096 && rounded == dict && (size == UINT64_MAX || size < std::uint64_t{1} << 38);
}

[[noreturn]] void fail(const instream* in, text_outcome why) {
  if (why == text_outcome::no_memory) fatal("No Memory for input buffer!");
  cannot_read(in);
}

void run_on_own_thread(decoder* d) {
  d->own = static_cast<char*>(std::malloc(text_headroom + stream_slot_text));
  if (!d->own) fatal("No Memory for input buffer!");
}

}  // namespace

sniffed sniff_packing(const unsigned char* p, std::size_t n) {
  if (n >= 2 && p[0] == 0x1f && p[1] == 0x8b) {
    std::size_t size = 0;
    switch (bgzf_block_at(p, n, size)) {
      case bgzf_verdict::block: return {packing::bgzf, 0};
      case bgzf_verdict::not_block: return {packing::gzip, 0};
      case bgzf_verdict::need_more: break;
    }
    // Whatever follows, gzip; a header cut short is a broken one.
    return {packing::gzip, n < 12 ? 12 : 12 + (p[10] | std::size_t{p[11]} << 8)};
  }
  std::size_t need = n < 2 ? 2 : 0;
  for (const magic& m : magics)
    if (opens_with(p, n, m, need)) return {m.kind, 0};
  if (lzma_alone_at(p, n, need)) return {packing::refused, 0};
  return {packing::plain, need};
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
  return cores < 1 ? 1 : cores;
}

unsigned decode_threads(unsigned asked) {
  if (asked) return asked;
  const unsigned cores = usable_cores();
  return cores < 8 ? cores : 8;
}

void start_decoder(instream* in, packing kind) {
  auto* d = new (std::nothrow) decoder{};
  if (!d) fatal("No Memory for input buffer!");
  in->dec = d;
  if (!packed_open(d->src, in->fd, packed_capacity, in->buf, in->end, in->eof))
    fatal("No Memory for input buffer!");
  in->end = 0;
  in->eof = false;
  // The first bytes are the sniffer's, as many as its reads happened to
  // bring: the buffer is filled whole before a decoder sees any of it.
  packed_more(d->src);
  const unsigned threads = decode_threads(in->threads);
  switch (kind) {
    case packing::gzip: d->engine = make_gzip_engine(d->src); break;
    // The workers' pool streams through gzip where the blocks stop; the one
    // thread reads the same blocks itself.
    case packing::bgzf:
      d->engine = threads > 1 ? make_gzip_engine(d->src) : make_bgzf_engine(d->src, make_gzip_engine(d->src));
      break;
    case packing::zstd: d->engine = make_zstd_engine(d->src); break;
    case packing::xz: d->engine = make_xz_engine(d->src); break;
    case packing::bzip2: d->engine = make_bzip2_engine(d->src); break;
    case packing::plain:
    case packing::refused: break;
  }
  if (!d->engine) fatal("No Memory for input buffer!");
  if (threads <= 1) {
    run_on_own_thread(d);
    return;
  }
  // Without the memory or the threads for the pipeline, the reader's own
  // thread unpacks, as with --threads 1.
  auto* ring = new (std::nothrow) text_ring;
  bool ok = ring != nullptr;
  if (ok && kind == packing::bgzf) {
    // Allocated here, so that no worker thread ever needs an arena of
    // its own from malloc.
    d->states = new (std::nothrow) inflate_state[threads]();
    ok = d->states && ring->init(slots_per_worker * threads, bgzf_max_block, bgzf_max_block + bgzf_padding) &&
         start_inflate_pool(*ring, d->src, *d->engine, threads, d->states);
  } else if (ok) {
    ok = ring->init(stream_slots, stream_slot_text, 0) && start_text_producer(*ring, *d->engine);
  }
  if (ok) {
    d->ring = ring;
    return;
  }
  delete ring;
  if (kind == packing::bgzf) {
    d->engine = make_bgzf_engine(d->src, d->engine);
    if (!d->engine) fatal("No Memory for input buffer!");
  }
  run_on_own_thread(d);
}

void decode_more(instream* in) {
  decoder* d = in->dec;
  if (d->fault != text_outcome::more) fail(in, d->fault);
  // The unread end of the text so far (part of a line, so under a line's
  // length) goes just before the next text, in the room kept for it.
  const std::size_t left = in->end - in->pos;
  const char* tail = in->buf + in->pos;
  // Readers refill only for a piece shorter than the longest line they take;
  // one that asked for longer lines would need a larger room.
  if (left > text_headroom) fatal("No Memory for input buffer!");
  char* text;
  text_result r;
  if (d->ring) {
    ring_slot* s = d->ring->next_text();
    text = s->text;
    r = {s->len, s->outcome};
    std::memcpy(text - left, tail, left);
    if (d->held) d->ring->give_back(d->held);
    d->held = s;
  } else {
    text = d->own + text_headroom;
    std::memmove(text - left, tail, left);
    r = d->engine->fill(text, stream_slot_text);
  }
  in->buf = text - left;
  in->pos = 0;
  in->end = left + r.bytes;
  // The line counts the compressed bytes as they are read, whichever thread
  // reads them; it is drawn from here, on the reader's thread.
  const std::uint64_t read = d->src.read_total.load(std::memory_order_relaxed);
  progress_bytes(static_cast<std::size_t>(read - d->counted));
  d->counted = read;
  if (r.outcome == text_outcome::end) {
    in->eof = true;
  } else if (r.outcome != text_outcome::more) {
    d->fault = r.outcome;
    if (r.bytes == 0) fail(in, d->fault);
  }
}

void end_decoder(instream* in) {
  decoder* d = in->dec;
  in->buf = in->store;
  in->pos = in->end = 0;
  // The threads go before the engine and the input they use.
  delete d->ring;
  delete[] d->states;
  std::free(d->own);
  delete d->engine;
  packed_close(d->src);
  delete d;
  in->dec = nullptr;
}
