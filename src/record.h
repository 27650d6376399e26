// A record as the readers hand it to the run loop: its name and its cleaned
// bases, both views into the reader's own buffers (no copy), valid until the
// reader is asked for the next record.
#ifndef KALMOT_RECORD_H
#define KALMOT_RECORD_H

#include <string_view>

struct record {
  std::string_view name;
  std::string_view bases;
};

#endif
