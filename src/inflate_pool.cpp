// BGZF blocks inflated side by side: one thread reads whole blocks into
// the ring's slots in text order, workers inflate whichever is queued
// next, and the reader empties the slots in order. The block reader never
// inflates itself unless the input stops being whole BGZF blocks: from
// there on it streams the rest through the gzip engine, as a plain gzip
// input would be read, faults included.
#include <cstring>
#include <isa-l/igzip_lib.h>

#include "bgzf.h"
#include "packed_input.h"
#include "text_ring.h"

namespace {

void stream_rest(text_ring& ring, text_engine& gzip) {
  for (;;) {
    ring_slot* s = ring.claim();
    if (!s) return;
    const text_result r = gzip.fill(s->text, ring.text_cap());
    s->len = r.bytes;
    s->outcome = r.outcome;
    ring.post(s, ring_slot::state::done);
    if (r.outcome != text_outcome::more) return;
  }
}

void read_blocks(text_ring& ring, packed_input& in, text_engine& gzip) {
  for (;;) {
    if (in.pos == in.end && !packed_more(in)) {
      ring_slot* s = ring.claim();
      if (!s) return;
      s->len = 0;
      s->outcome = in.failed ? text_outcome::broken : text_outcome::end;
      ring.post(s, ring_slot::state::done);
      return;
    }
    std::size_t size = 0;
    bgzf_verdict v;
    while ((v = bgzf_block_at(in.buf + in.pos, in.end - in.pos, size)) == bgzf_verdict::need_more)
      if (!packed_more(in)) break;
    if (v != bgzf_verdict::block || size > bgzf_max_block || !packed_ensure(in, size) ||
        bgzf_text_size(in.buf + in.pos, size) > bgzf_max_block) {
      stream_rest(ring, gzip);
      return;
    }
    ring_slot* s = ring.claim();
    if (!s) return;
    std::memcpy(s->packed, in.buf + in.pos, size);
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
