#include "text_ring.h"

#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "record_memory.h"

namespace {

constexpr std::size_t thread_stack = std::size_t{1} << 20;

}  // namespace

text_ring::~text_ring() {
  stop();
  bases_free(memory_);
}

// One block for every slot, mapped as a record's bases are: the ring is
// written through once at the start, by the thread everything waits on,
// and a block of huge pages takes a few faults where separate blocks take
// one a page.
bool text_ring::init(std::size_t slots, std::size_t text_cap, std::size_t packed_cap) {
  const std::size_t stride = (text_headroom + text_cap + packed_cap + 63) / 64 * 64;
  memory_ = bases_alloc(slots * stride);
  if (!memory_) return false;
  slots_.resize(slots);
  text_cap_ = text_cap;
  for (std::size_t i = 0; i < slots; ++i) {
    char* base = memory_ + i * stride;
    slots_[i].text = base + text_headroom;
    if (packed_cap) slots_[i].packed = reinterpret_cast<unsigned char*>(base + text_headroom + text_cap);
  }
  return true;
}

ring_slot* text_ring::next_text() {
  std::unique_lock lock(m_);
  ring_slot* s = &slots_[taken_ % slots_.size()];
  reader_cv_.wait(lock, [s] { return s->st == ring_slot::state::done; });
  ++taken_;
  return s;
}

void text_ring::give_back(ring_slot* s) {
  {
    std::lock_guard lock(m_);
    s->st = ring_slot::state::free;
    s->len = 0;
    ++head_;
  }
  producer_cv_.notify_one();
}

void text_ring::stop() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  producer_cv_.notify_all();
  worker_cv_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

bool text_ring::spawn(std::function<void()> body) {
  // Every decompressor keeps its state on the heap, so a small stack does;
  // the default one (often 8 MiB) would be address space taken per thread,
  // which counts under a ulimit -v. The default goes back at once: nothing
  // else starts threads meanwhile, as the decoder starts on the reader's
  // thread before any other runs.
  pthread_attr_t saved, small;
  const bool changed = pthread_getattr_default_np(&saved) == 0;
  if (changed) {
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, thread_stack);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
  }
  bool ok = true;
  try {
    threads_.emplace_back(std::move(body));
  } catch (...) {
    ok = false;
  }
  if (changed) {
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&saved);
  }
  return ok;
}

ring_slot* text_ring::claim() {
  std::unique_lock lock(m_);
  producer_cv_.wait(lock, [this] { return stopping_ || tail_ - head_ < slots_.size(); });
  if (stopping_) return nullptr;
  return &slots_[tail_ % slots_.size()];
}

void text_ring::post(ring_slot* s, ring_slot::state st) {
  {
    std::lock_guard lock(m_);
    s->st = st;
    ++tail_;
  }
  if (st == ring_slot::state::queued)
    worker_cv_.notify_one();
  else
    reader_cv_.notify_one();
}

ring_slot* text_ring::next_job() {
  std::unique_lock lock(m_);
  for (;;) {
    worker_cv_.wait(lock, [this] { return stopping_ || jobs_ < tail_; });
    if (stopping_) return nullptr;
    ring_slot* s = &slots_[jobs_++ % slots_.size()];
    // Slots the reader thread filled itself go past the workers.
    if (s->st == ring_slot::state::queued) {
      s->st = ring_slot::state::working;
      return s;
    }
  }
}

void text_ring::finish_job(ring_slot* s) {
  {
    std::lock_guard lock(m_);
    s->st = ring_slot::state::done;
  }
  reader_cv_.notify_one();
}

void stream_into(text_ring& ring, text_engine& engine) {
  for (;;) {
    ring_slot* s = ring.claim();
    if (!s) return;
    const text_result r = engine.fill(s->text, ring.text_cap());
    s->len = r.bytes;
    s->outcome = r.outcome;
    ring.post(s, ring_slot::state::done);
    if (r.outcome != text_outcome::more) return;
  }
}

bool start_text_producer(text_ring& ring, text_engine& engine) {
  return ring.spawn([&ring, &engine] { stream_into(ring, engine); });
}
