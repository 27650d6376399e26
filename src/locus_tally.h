// A second consumer of the scan: every repeat locus by the --loci
// definition, whatever rows the scan writes, so that statistics of a
// frame-by-frame run agree with a --loci run of the same input.
#ifndef KALMOT_LOCUS_TALLY_H
#define KALMOT_LOCUS_TALLY_H

#include <cstddef>
#include <memory>
#include <string_view>

class locus_tally {
 public:
  virtual ~locus_tally() = default;
  /// A locus of copies copies of the k-letter motif at motif, in no set order.
  virtual void locus(int k, const char* motif, std::size_t copies) = 0;
  /// The bases of one piece of the record, when the record is scanned
  /// piece by piece: every piece once, in no set order.
  virtual void piece_bases(std::string_view) {}

  /// A tally for the loci of one piece scanned on another thread, to be
  /// merged into this one; none when this kind has no such tally (the
  /// loci are then copied and handed on one by one).
  virtual std::unique_ptr<locus_tally> piece_tally() const { return nullptr; }
  /// Adds what a tally from piece_tally holds, and empties it.
  virtual void merge(locus_tally&) {}
};

#endif
