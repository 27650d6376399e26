#include "row_text.h"

void put_bytes(std::FILE* out, const char* p, std::size_t n) {
#if KALMOT_HAVE_FWRITE_UNLOCKED
  fwrite_unlocked(p, 1, n, out);
#else
  std::fwrite(p, 1, n, out);
#endif
}
