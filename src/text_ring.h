// Text unpacked ahead of the reader on other threads: a ring of slots that
// producers fill in the order of the text and the reader empties in that
// same order. Only the reader's thread (the main one) ever ends the run:
// a fault travels in the slot whose text comes before it.
#ifndef KALMOT_TEXT_RING_H
#define KALMOT_TEXT_RING_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "instream.h"
#include "text_engine.h"

struct packed_input;
struct inflate_state;

/// Room before every slot's text, for the unread end of the text before.
inline constexpr std::size_t text_headroom = longest_piece;

struct ring_slot {
  enum class state : unsigned char { free, queued, working, done };
  char* text = nullptr;  // text_cap bytes, after text_headroom bytes of room
  std::size_t len = 0;
  unsigned char* packed = nullptr;   // a compressed block to inflate (queued slots)
  std::size_t packed_len = 0;
  state st = state::free;
  text_outcome outcome = text_outcome::more;  // what follows this slot's text
};

class text_ring {
 public:
  text_ring() = default;
  text_ring(const text_ring&) = delete;
  text_ring& operator=(const text_ring&) = delete;
  ~text_ring();

  /// slots of text_cap bytes of text (and packed_cap of compressed input,
  /// when workers inflate them); false when the memory cannot be had.
  bool init(std::size_t slots, std::size_t text_cap, std::size_t packed_cap);
  std::size_t text_cap() const { return text_cap_; }

  // ---- the reader ----

  /// The next slot of text in order, waiting for it; the reader holds it
  /// until it gives it back. Its outcome says what follows its text.
  ring_slot* next_text();
  /// Gives the oldest slot the reader took back to the producers.
  void give_back(ring_slot* s);
  /// Stops every thread and waits for them; their slots are left as they are.
  void stop();

  // ---- the producers ----

  /// The next free slot in text order, waiting for one; null when stopping.
  /// One thread claims, the one that posts.
  ring_slot* claim();
  /// Posts a claimed slot: done (its text and outcome set) or queued for a
  /// worker to inflate its packed bytes.
  void post(ring_slot* s, ring_slot::state st);
  /// A worker's next queued slot, in text order; null when stopping.
  ring_slot* next_job();
  /// A worker has set the text and outcome of its slot.
  void finish_job(ring_slot* s);

  /// Starts a thread that uses the ring, joined by stop; false when none
  /// can be had.
  bool spawn(std::function<void()> body);

 private:
  std::mutex m_;
  std::condition_variable reader_cv_, producer_cv_, worker_cv_;
  std::vector<ring_slot> slots_;
  char* memory_ = nullptr;  // every slot's room, from bases_alloc
  std::size_t text_cap_ = 0;
  std::uint64_t head_ = 0;   // next slot the reader gives back
  std::uint64_t taken_ = 0;  // next slot the reader takes
  std::uint64_t tail_ = 0;  // next slot a producer claims
  std::uint64_t jobs_ = 0;  // next slot a worker looks at
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

/// Fills slots with the engine's text, in order, until it ends or fails (or
/// the ring stops).
void stream_into(text_ring& ring, text_engine& engine);
/// Starts one thread that fills the ring with the engine's text.
bool start_text_producer(text_ring& ring, text_engine& engine);
/// Starts the BGZF reader and its inflating workers: blocks read from in
/// (which starts with one), inflated side by side, their text in order.
/// Anything that is not a whole BGZF block is left to the streaming gzip
/// engine (over the same input), which then reads on to the end.
/// states holds one inflate scratch state per worker.
bool start_inflate_pool(text_ring& ring, packed_input& in, text_engine& gzip, unsigned workers,
                        inflate_state* states);

#endif
