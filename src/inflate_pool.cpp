// BGZF blocks inflated side by side: one thread reads whole blocks into
// the ring's slots in text order, workers inflate whichever is queued
// next, and the reader empties the slots in order. The block reader never
// inflates itself unless the input stops being whole BGZF blocks: from
// there on it streams the rest through the gzip engine, as a plain gzip
// input would be read, faults included. The blocks and that point are
// those of the one-thread BGZF engine, and so is each block's text, fault
// or not: the text never depends on the number of threads.
#include <cstring>
#include <isa-l/igzip_lib.h>

#include "bgzf.h"
#include "packed_input.h"
#include "text_ring.h"

namespace {

void read_blocks(text_ring& ring, packed_input& in, text_engine& gzip) {
  for (;;) {
    std::size_t size = 0;
    const bgzf_next next = next_bgzf_block(in, size);
    if (next == bgzf_next::other) {
      stream_into(ring, gzip);
      return;
    }
    ring_slot* s = ring.claim();
    if (!s) return;
    if (next != bgzf_next::block) {
      s->len = 0;
      s->outcome = next == bgzf_next::end ? text_outcome::end : text_outcome::broken;
      ring.post(s, ring_slot::state::done);
      return;
    }
    std::memcpy(s->packed, in.buf + in.pos, size);
    std::memset(s->packed + size, 0, bgzf_padding);
    s->packed_len = size;
    in.pos += size;
    ring.post(s, ring_slot::state::queued);
  }
}

void inflate_blocks(text_ring& ring, inflate_state& st) {
  for (;;) {
    ring_slot* s = ring.next_job();
    if (!s) return;
    const text_result r = bgzf_inflate_block(st, s->packed, s->packed_len, s->text, ring.text_cap());
    s->len = r.bytes;
    s->outcome = r.outcome == text_outcome::end ? text_outcome::more : r.outcome;
    ring.finish_job(s);
  }
}

}  // namespace

bool start_inflate_pool(text_ring& ring, packed_input& in, text_engine& gzip, unsigned workers,
                        inflate_state* states) {
  // Workers first: until the block reader runs, none has anything to do,
  // and without it they can all be stopped again.
  for (unsigned i = 0; i < workers; ++i) {
    inflate_state* st = states + i;
    if (!ring.spawn([&ring, st] { inflate_blocks(ring, *st); })) {
      ring.stop();
      return false;
    }
  }
  if (!ring.spawn([&ring, &in, &gzip] { read_blocks(ring, in, gzip); })) {
    ring.stop();
    return false;
  }
  return true;
}
