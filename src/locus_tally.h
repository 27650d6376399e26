// A second consumer of the scan: every repeat locus by the --loci
// definition, whatever rows the scan writes, so that statistics of a
// frame-by-frame run agree with a --loci run of the same input.
#ifndef KALMOT_LOCUS_TALLY_H
#define KALMOT_LOCUS_TALLY_H

#include <cstddef>

class locus_tally {
 public:
  virtual ~locus_tally() = default;
  /// A locus of copies copies of the k-letter motif at motif, in no set order.
  virtual void locus(int k, const char* motif, std::size_t copies) = 0;
};

#endif
