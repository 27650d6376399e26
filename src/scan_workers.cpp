#include "scan_workers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "decompress.h"
#include "fatal.h"
#include "hidden_settings.h"

namespace {

// A job's rows, kept until their turn.
class rows_into final : public row_writer {
 public:
  explicit rows_into(std::vector<repeat_row>& rows) : rows_(rows) {}
  void begin_record(const record&) override {}
  void write(std::span<const repeat_row> rows) override { rows_.insert(rows_.end(), rows.begin(), rows.end()); }
  void end_record() override {}

 private:
  std::vector<repeat_row>& rows_;
};

// A job's loci for the statistics, kept until their turn and then handed
// to the run's tally by the main thread. The motif is copied: a locus's
// may be in a queue that the job reuses. Only lengths up to 6 are tallied.
class loci_into final : public locus_tally {
 public:
  struct entry {
    int k;
    char motif[longest_motif];
    std::size_t copies;
  };
  std::vector<entry> entries;
  void locus(int k, const char* motif, std::size_t copies) override {
    entry& e = entries.emplace_back();
    e.k = k;
    std::memcpy(e.motif, motif, static_cast<std::size_t>(std::min(k, longest_motif)));
    e.copies = copies;
  }
};

// The most text a job keeps: its rows past it are kept as rows, and
// formatted by the main thread.
constexpr std::size_t text_most = std::size_t{1} << 20;

// Rows formatted by a copy of the run's writer into memory, until the text
// reaches text_most; the rest kept as rows.
class text_then_rows final : public row_writer {
 public:
  text_then_rows(row_writer& text, std::vector<repeat_row>& rows) : text_(text), rows_(rows) {}
  void begin_record(const record&) override {}
  void write(std::span<const repeat_row> rows) override {
    // A few rows at a time, so that wide rows (long flanks) overshoot the
    // bound by little.
    constexpr std::size_t step = 16;
    while (!rows.empty() && rows_.empty() && text_.held_text().size() < text_most) {
      const std::span<const repeat_row> some = rows.first(std::min(step, rows.size()));
      text_.write(some);
      text_rows += some.size();
      rows = rows.subspan(some.size());
    }
    rows_.insert(rows_.end(), rows.begin(), rows.end());
  }
  void end_record() override {}
  std::size_t text_rows = 0;

 private:
  row_writer& text_;
  std::vector<repeat_row>& rows_;
};

}  // namespace

piece_settings piece_settings_from_env(const char* value) {
  piece_settings s;
  if (!value) return s;
  piece_settings t;
  const char* p = value;
  if (!read_size(p, t.bases)) return s;
  if (*p == ',') {
    ++p;
    if (!read_size(p, t.held_bytes)) return s;
  }
  if (*p == ',') {
    ++p;
    if (!read_size(p, t.text_from, true)) return s;
  }
  return *p == '\0' ? t : s;
}

struct scan_workers::slot {
  std::vector<repeat_row> rows;
  // With one, the job's first rows as text (text_rows of them), the rest
  // in rows.
  row_writer* text = nullptr;  // a copy of the run's writer that holds its text
  std::string_view text_made;
  std::size_t text_rows = 0;
  // The job's loci: counted in a tally of the run's kind where it has
  // one (kept by the workers from one record to the next), else copied.
  locus_tally* counted = nullptr;
  loci_into loci;
  std::optional<fatal_error> fault;
  bool done = false;
};

struct scan_workers::task {
  const std::function<void(std::size_t, row_sink&, locus_tally*)>* job = nullptr;
  locus_tally* tally = nullptr;  // the run's, which the jobs' loci go to in turn
  const record* r = nullptr;     // the record, where the jobs' rows are formatted on the workers
  std::size_t jobs = 0;
  std::size_t next_claim = 0;  // jobs before it have been taken
  std::size_t next_write = 0;  // jobs before it have had their rows written
  std::size_t running = 0;
  bool cancelled = false;
  std::vector<slot> slots;  // job i in slot i % window

  bool claimable(std::size_t window) const {
    return !cancelled && next_claim < jobs && next_claim < next_write + window;
  }
};

scan_workers::scan_workers(const worker_settings& s)
    : settings_(s), window_(2 * static_cast<std::size_t>(s.threads > 1 ? s.threads : 1)),
      // Watching pays only while every thread has a core of its own: past
      // that a watching thread takes the core of one that works.
      watch_(s.threads <= usable_cores()) {
  set_pieces(s.pieces);
}

void scan_workers::set_pieces(const piece_settings& p) {
  settings_.pieces = p;
  share_from_ = settings_.threads > 1 && p.bases <= SIZE_MAX / 2 ? 2 * p.bases : SIZE_MAX;
}

scan_workers::~scan_workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    post_work();
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// The threads start with the first record large enough to share, so that a
// run of small records starts none.
void scan_workers::start_threads() {
  if (started_) return;
  started_ = true;
  for (unsigned i = 1; i < settings_.threads; ++i) {
    try {
      threads_.emplace_back(&scan_workers::work, this);
    } catch (const std::system_error&) {
      break;  // fewer workers: the same rows, later
    }
  }
}

namespace {

// A thread put to sleep takes long to wake, most of all on a virtual
// machine, and runs of jobs come back to back (the reading's passes over a
// buffer, a record's phases): so a waiting thread first watches a counter
// of what it waits for, for a while, before it sleeps.
void watch_for_a_while(const std::atomic<unsigned>& counter, unsigned seen) {
  using clock = std::chrono::steady_clock;
  constexpr auto watch = std::chrono::microseconds(100);
  const clock::time_point until = clock::now() + watch;
  for (unsigned i = 1; counter.load(std::memory_order_acquire) == seen; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (i % 64 == 0 && clock::now() >= until) return;
  }
}

}  // namespace

void scan_workers::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [&] { return stop_ || (task_ && task_->claimable(window_)); };
  for (;;) {
    ++idle_;
    if (!ready()) {
      if (watch_) {
        const unsigned seen = posted_.load(std::memory_order_relaxed);
        lock.unlock();
        watch_for_a_while(posted_, seen);
        lock.lock();
      }
      work_ready_.wait(lock, ready);
    }
    --idle_;
    if (stop_) return;
    run_job(*task_, task_->next_claim++, lock);
  }
}

void scan_workers::wait_for_job(std::unique_lock<std::mutex>& lock) {
  const unsigned seen = finished_.load(std::memory_order_relaxed);
  if (watch_) {
    lock.unlock();
    watch_for_a_while(finished_, seen);
    lock.lock();
    if (finished_.load(std::memory_order_relaxed) != seen) return;
  }
  main_waits_ = true;
  job_done_.wait(lock);
  main_waits_ = false;
}

void scan_workers::post_work() {
  posted_.fetch_add(1, std::memory_order_release);
}

void scan_workers::run_job(task& t, std::size_t i, std::unique_lock<std::mutex>& lock) {
  slot& s = t.slots[i % window_];
  ++t.running;
  lock.unlock();
  s.rows.clear();
  s.loci.entries.clear();
  locus_tally* tally = s.counted ? s.counted : &s.loci;
  rows_into keep(s.rows);
  std::optional<text_then_rows> text;
  if (s.text) {
    s.text->clear_held_text();
    text.emplace(*s.text, s.rows);
    s.text->begin_record(*t.r);
  }
  row_sink sink(text ? static_cast<row_writer&>(*text) : keep);
  // The rows a job put out before its fault are kept, so that the main
  // thread hands on exactly the rows one thread would have.
  try {
    try {
      (*t.job)(i, sink, t.tally ? tally : nullptr);
    } catch (const fatal_error& e) {
      s.fault.emplace(e);
    }
    sink.flush();
    if (text) take_text(s, text->text_rows);
  } catch (const std::bad_alloc&) {
    s.fault.emplace("No Memory for the repeat rows!");
  }
  lock.lock();
  s.done = true;
  --t.running;
  finished_.fetch_add(1, std::memory_order_release);
  if (main_waits_) job_done_.notify_one();
}

// The text a job's writer copy made. Its memory running out is thrown on
// the way, as for rows kept.
void scan_workers::take_text(slot& s, std::size_t rows) {
  s.text->end_record();
  s.text_made = s.text->held_text();
  s.text_rows = rows;
}

unsigned scan_workers::width() {
  start_threads();
  return static_cast<unsigned>(threads_.size()) + 1;
}

void scan_workers::run_all(std::size_t jobs, const std::function<void(std::size_t)>& job) {
  std::vector<repeat_row> none;
  rows_into nowhere(none);
  row_sink sink(nowhere);
  run_tallied(jobs, [&job](std::size_t i, row_sink&, locus_tally*) { job(i); }, sink, nullptr);
}

void scan_workers::run_in_order(std::size_t jobs, const std::function<void(std::size_t, row_sink&)>& job,
                                row_sink& out) {
  run_tallied(jobs, [&job](std::size_t i, row_sink& into, locus_tally*) { job(i, into); }, out, nullptr);
}

void scan_workers::run_tallied(std::size_t jobs, const std::function<void(std::size_t, row_sink&, locus_tally*)>& job,
                               row_sink& out, locus_tally* tally, const record* r) {
  if (jobs == 0) return;
  start_threads();
  if (threads_.empty()) {
    for (std::size_t i = 0; i < jobs; ++i) job(i, out, tally);
    return;
  }
  task t;
  t.job = &job;
  t.tally = tally;
  t.jobs = jobs;
  t.slots.resize(window_);
  if (r && formats_on_workers(*r, out.writer())) {
    t.r = r;
    for (std::size_t i = 0; i < window_; ++i) t.slots[i].text = text_slots_[i].get();
  }
  if (tally && has_piece_tallies(*tally))
    for (std::size_t i = 0; i < window_; ++i) t.slots[i].counted = piece_tallies_[i].get();
  std::unique_lock<std::mutex> lock(mutex_);
  task_ = &t;
  post_work();
  work_ready_.notify_all();
  // However this ends, no job may still run on the record when it returns.
  struct settle {
    scan_workers& w;
    task& t;
    std::unique_lock<std::mutex>& lock;
    ~settle() {
      if (!lock.owns_lock()) lock.lock();
      t.cancelled = true;
      while (t.running > 0) w.wait_for_job(lock);
      w.task_ = nullptr;
    }
  } settle_on_exit{*this, t, lock};

  for (std::size_t w = 0; w < jobs; ++w) {
    slot& s = t.slots[w % window_];
    while (!s.done) {
      if (t.claimable(window_))
        run_job(t, t.next_claim++, lock);
      else
        wait_for_job(lock);
    }
    lock.unlock();
    if (s.text) {
      out.put_text(s.text_made, s.text_rows);
      s.text_made = {};
      s.text_rows = 0;
    }
    for (const repeat_row& row : s.rows) out.add(row);
    if (tally && s.counted)
      tally->merge(*s.counted);
    else if (tally)
      for (const loci_into::entry& e : s.loci.entries) tally->locus(e.k, e.motif, e.copies);
    if (s.fault) throw fatal_error(*s.fault);
    lock.lock();
    s.done = false;
    ++t.next_write;
    // One more job may be claimed; a worker that is awake takes it anyway.
    if (t.claimable(window_) && idle_ > 0) {
      post_work();
      work_ready_.notify_one();
    }
  }
}

namespace {

// One made thing per slot, or none at all where make fails for one.
template <class T, class Make>
void fill_slots(std::vector<std::unique_ptr<T>>& slots, std::size_t n, Make make) {
  slots.clear();
  for (std::size_t i = 0; i < n; ++i) {
    std::unique_ptr<T> t = make();
    if (!t) break;
    slots.push_back(std::move(t));
  }
  if (slots.size() < n) slots.clear();
}

}  // namespace

bool scan_workers::has_piece_tallies(const locus_tally& tally) {
  if (piece_tallies_for_ != &tally) {
    piece_tallies_for_ = &tally;
    fill_slots(piece_tallies_, window_, [&] { return tally.piece_tally(); });
  }
  return !piece_tallies_.empty();
}

// The first piece of each group and the end: consecutive pieces whose held
// rows for the phase come to a thousand at most, a piece scanned again
// alone.
std::vector<std::size_t> scan_workers::held_groups(const piece_scan& pieces, std::size_t phase) {
  constexpr std::size_t group_rows = 1024;
  std::vector<std::size_t> starts{0};
  std::size_t rows = 0;
  for (std::size_t p = 0; p < pieces.pieces(); ++p) {
    const std::size_t n = pieces.held_rows(phase, p);
    if (p > starts.back() && (n == SIZE_MAX || rows + n > group_rows)) {
      starts.push_back(p);
      rows = 0;
    }
    rows = n == SIZE_MAX ? group_rows : rows + n;
  }
  starts.push_back(pieces.pieces());
  return starts;
}

bool scan_workers::formats_on_workers(const record& r, const row_writer& writer) {
  if (r.bases.size() < settings_.pieces.text_from) return false;
  if (text_slots_for_ != &writer) {
    text_slots_for_ = &writer;
    fill_slots(text_slots_, window_, [&] { return writer.copy_in_memory(); });
  }
  return !text_slots_.empty();
}

void scan_workers::scan_shared(const record& r, const scan_settings& s, row_sink& out, locus_tally* tally) {
  // Without the memory for the pieces' bookkeeping the main thread scans
  // the record alone, before any of its rows is out.
  std::unique_ptr<piece_scan> made;
  try {
    // Loci copied one by one take memory as rows do: the pieces are then
    // as small as for --loci.
    const bool copied = tally && !has_piece_tallies(*tally);
    made = std::make_unique<piece_scan>(r, s, settings_.pieces, copied);
  } catch (const std::bad_alloc&) {
    if (tally) return scan_and_tally(r, s, out, tally);
    return scan_record(r, s, out);
  }
  piece_scan& pieces = *made;
  // Only the first phase meets each locus; the later ones write frames.
  run_tallied(pieces.pieces(), [&](std::size_t p, row_sink& into, locus_tally* t) { pieces.run(0, p, into, t); },
              out, tally, &r);
  if (pieces.phases() > 1) write_later_frames(r, pieces, out);
  out.flush();
}

void scan_workers::write_later_frames(const record& r, piece_scan& pieces, row_sink& out) {
  auto one_by_one = [&] {
    for (std::size_t phase = 1; phase < pieces.phases(); ++phase)
      for (std::size_t p = 0; p < pieces.pieces(); ++p) pieces.run(phase, p, out);
  };
  // Rows copied out of held runs are quicker written here than handed from
  // thread to thread, unless the workers format them.
  if (pieces.all_held() && !formats_on_workers(r, out.writer())) return one_by_one();
  // The later phases hang on the first only, so their jobs make one run,
  // phase after phase; pieces whose rows are copied out of held runs go in
  // groups, so that a job is worth handing to another thread.
  struct span {
    std::size_t phase, first, end;
  };
  std::vector<span> jobs;
  for (std::size_t phase = 1; phase < pieces.phases(); ++phase) {
    const std::vector<std::size_t> starts = held_groups(pieces, phase);
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) jobs.push_back({phase, starts[g], starts[g + 1]});
  }
  if (jobs.size() < 2) return one_by_one();
  run_tallied(
      jobs.size(),
      [&](std::size_t j, row_sink& into, locus_tally*) {
        for (std::size_t p = jobs[j].first; p < jobs[j].end; ++p) pieces.run(jobs[j].phase, p, into);
      },
      out, nullptr, &r);
}
