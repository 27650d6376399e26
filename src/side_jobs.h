// Work the run's threads take on between two scans: while a record is read,
// the scan's workers are idle, so the reader lends them the reading and
// cleaning of a large plain file.
#ifndef KALMOT_SIDE_JOBS_H
#define KALMOT_SIDE_JOBS_H

#include <cstddef>
#include <functional>

class side_jobs {
 public:
  virtual ~side_jobs() = default;
  /// The threads that run the jobs, the calling one among them.
  virtual unsigned width() = 0;
  /// Runs job(0) .. job(jobs - 1) side by side, the calling thread among
  /// them, and returns once every one has ended. A job must not throw: it
  /// leaves what went wrong where the caller looks for it.
  virtual void run_all(std::size_t jobs, const std::function<void(std::size_t)>& job) = 0;
};

#endif
