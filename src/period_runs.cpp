/*
 * Fills out[i] from block i, reading last bytes beyond its end.
 */
#include "period_runs.h"

void period_masks_portable(const char* p, std::size_t blocks, period_masks* out, int first, int last) {
  for (std::size_t i = 0; i < blocks; ++i) masks_portable(p + i * block, out[i], first, last);
}
