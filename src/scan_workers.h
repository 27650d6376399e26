// The scan on every core: a large record's scan cut into pieces that
// workers scan side by side, each piece's rows kept until their turn comes
// and then handed to the run's sink in the order one thread writes them.
// Small records are scanned on the main thread, as with one thread. Only
// the main thread writes rows or raises a fatal error: a fault in a piece
// travels with its rows and is raised once the rows before it are out.
#ifndef KALMOT_SCAN_WORKERS_H
#define KALMOT_SCAN_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "record.h"
#include "repeat_scan.h"
#include "row_sink.h"
#include "side_jobs.h"

struct worker_settings {
  /// Threads that scan, the main thread among them; 1: no thread is started.
  unsigned threads = 1;
  piece_settings pieces;
};

/// A piece size and held-run budget for tests, from the hidden environment
/// variable KALMOT_SCAN_PIECES ("bases", "bases,held_bytes" or
/// "bases,held_bytes,text_from"); the
/// defaults where it is unset or malformed.
piece_settings piece_settings_from_env(const char* value);

class scan_workers final : public side_jobs {
 public:
  explicit scan_workers(const worker_settings& s);
  scan_workers(const scan_workers&) = delete;
  scan_workers& operator=(const scan_workers&) = delete;
  ~scan_workers() override;

  /// The workers lent to the reading, between two scans.
  unsigned width() override;
  void run_all(std::size_t jobs, const std::function<void(std::size_t)>& job) override;

  /// scan_record(r, s, out), or with tally scan_and_tally(r, s, out,
  /// tally), on the workers when r is large enough to share. The tally
  /// gets the same loci as from one thread, in job order, from this thread.
  void scan(const record& r, const scan_settings& s, row_sink& out, locus_tally* tally = nullptr) {
    if (r.bases.size() < share_from_) return tally ? scan_and_tally(r, s, out, tally) : scan_record(r, s, out);
    scan_shared(r, s, out, tally);
  }

  /// Runs job(0) .. job(jobs - 1) on the workers and the calling thread,
  /// each into a sink of its own, and puts their rows into out in job
  /// order. Up to a window of jobs ahead of the one whose rows go out next
  /// are run at a time, so the rows that wait are bounded. A fatal error
  /// of a job is raised here after the rows of the jobs before it and its
  /// own rows before the fault, once no job is running.
  void run_in_order(std::size_t jobs, const std::function<void(std::size_t, row_sink&)>& job, row_sink& out);

  /// Other pieces from the next record on (the fuzz target keeps its
  /// workers from one input to the next).
  void set_pieces(const piece_settings& p);

  /// Jobs in flight at most: the rows of that many pieces wait at a time.
  std::size_t window() const { return window_; }

 private:
  struct slot;
  struct task;
  void scan_shared(const record& r, const scan_settings& s, row_sink& out, locus_tally* tally);
  // run_in_order, each job also given a tally of its own (none when tally
  // is null) whose loci go to tally as the job's rows go out.
  // With r given, and a writer whose rows can be formatted on the
  // workers, the jobs' rows come to out as text.
  void run_tallied(std::size_t jobs, const std::function<void(std::size_t, row_sink&, locus_tally*)>& job,
                   row_sink& out, locus_tally* tally, const record* r = nullptr);
  // Whether tally has piece tallies, one per slot made once: the loci
  // of a job are then counted, else copied.
  bool has_piece_tallies(const locus_tally& tally);
  // Whether the rows of r go out through writer formatted on the workers:
  // one copy of it per slot, writing into memory, made once.
  bool formats_on_workers(const record& r, const row_writer& writer);
  static std::vector<std::size_t> held_groups(const piece_scan& pieces, std::size_t phase);
  // The frames after the first, once the first phase is done.
  void write_later_frames(const record& r, piece_scan& pieces, row_sink& out);
  void start_threads();
  void work();
  // Runs job i of the task into its slot; the lock is held on entry and on
  // return, and let go while the job runs.
  void run_job(task& t, std::size_t i, std::unique_lock<std::mutex>& lock);
  void take_text(slot& s, std::size_t rows);

  worker_settings settings_;
  std::size_t window_;
  std::size_t share_from_ = 0;  // records of fewer bases stay on the main thread
  std::vector<std::thread> threads_;
  std::vector<std::unique_ptr<locus_tally>> piece_tallies_;
  const locus_tally* piece_tallies_for_ = nullptr;
  std::vector<std::unique_ptr<row_writer>> text_slots_;
  const row_writer* text_slots_for_ = nullptr;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a job may be claimed, or stop
  std::condition_variable job_done_;
  void wait_for_job(std::unique_lock<std::mutex>& lock);
  // Counted as work is posted (a task, a job that may now be claimed,
  // stop) and as jobs finish, for threads that watch before they sleep.
  void post_work();
  std::atomic<unsigned> posted_{0};
  std::atomic<unsigned> finished_{0};
  bool watch_;  // whether waiting threads watch before they sleep
  task* task_ = nullptr;
  bool main_waits_ = false;
  unsigned idle_ = 0;  // workers waiting for a job
  bool stop_ = false;
};

#endif
