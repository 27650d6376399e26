// A large plain file read on every thread: the stream reads it into a wide
// buffer by position, a slice a thread, and the bulk line reader cleans a
// long run of plain lines there in slices side by side, each a run of whole
// lines whose bases go straight to their place in the record. The bases, lines and faults
// are those of the reading on one thread; only the order of the work
// changes.
#ifndef KALMOT_WIDE_READS_H
#define KALMOT_WIDE_READS_H

#include <cstddef>

#include "kernels.h"

class side_jobs;
struct instream;

struct wide_settings {
  /// A run of plain lines is first taken this far on the calling thread;
  /// only what follows it is shared, so that short records stay there.
  std::size_t probe = std::size_t{1} << 18;
  /// The buffer a large file is read into, and the smallest file read so.
  std::size_t buffer = std::size_t{1} << 24;
  std::size_t file_from = std::size_t{1} << 25;
};

/// Settings for tests, from the hidden environment variable
/// KALMOT_WIDE_READS ("probe,buffer,file_from"); the defaults where it is
/// unset or malformed. The buffer is never smaller than the stream's own.
wide_settings wide_settings_from_env(const char* value);

/// Lends the stream the threads of crew, which must outlive it: a large
/// plain file, not yet read past its first bytes, is then read and cleaned
/// on them. The crew's threads are asked for only once such a file shows.
void lend_threads(instream* in, side_jobs* crew, const wide_settings& s);
/// Releases what the wide reading holds; close_stream calls it.
void end_wide_reading(instream* in);

/// For the stream's refill: moves the unread tail to the front of the wide
/// buffer and reads more after it on the threads, returning true; false
/// for a stream that is not read so (a pipe, a small file, no threads
/// lent), which the usual refill then serves.
bool wide_refill(instream* in);

using bulk_kernel = bulk_take (*)(const char* p, std::size_t avail, std::size_t longest, bool numbered, bool fold,
                                  char* dst, std::size_t room);
/// kernel(p, avail, longest, numbered, fold, dst, room) on the stream's
/// threads, for a run of text that follows plain lines already taken: the
/// whole lines that fit are cut into slices; each slice's bases are
/// counted, then each slice is cleaned straight into its place, and the
/// slices are kept up to the first that stops short. Takes the lines one
/// by one reading would take, or fewer.
bulk_take take_wide(instream* in, bulk_kernel kernel, const char* p, std::size_t avail, std::size_t longest,
                    bool numbered, bool fold, char* dst, std::size_t room);
/// A run of plain lines taken in the stream's own buffer, taken bytes
/// long: a long one makes the file worth reading wide from the next
/// refill on, so that a file of small records never takes the wide buffer.
/// numbered: as the reader takes its lines, which the blocks are then
/// counted for.
void note_plain_run(instream* in, std::size_t taken, bool numbered);
/// The probe of the stream's wide reading, SIZE_MAX unless the stream is
/// read so.
std::size_t wide_probe(const instream* in);

#endif
