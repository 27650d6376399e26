// The globals that the program's entry module owns, for the tests and fuzz
// targets that link the library without that module.
#include "ider.h"

instream* infile = nullptr;
char* seq_head = nullptr;
char* seq = nullptr;
long len_seq = 0;
