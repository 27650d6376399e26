// The globals that the program's entry module owns, for tests that link the
// library without it.
#include "ider.h"

instream* infile = nullptr;
char* seq_head = nullptr;
char* seq = nullptr;
long len_seq = 0;
