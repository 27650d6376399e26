// kalmot: reports the short tandem repeats of DNA sequences. The entry point
// takes out the options, chooses the input format from the first argument
// left and runs its reader; it owns the globals that describe the open
// input and the current record.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "ider.h"
#include "options.h"
#include "progress.h"
#include "report.h"

instream* infile = nullptr;
char* seq_head = nullptr;
char* seq = nullptr;
long len_seq = 0;

namespace {

bool is_one_of(const char* arg, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (std::strcmp(arg, w) == 0) return true;
  return false;
}

// The report's own lines ("hi", the closing empty line) are text's alone;
// the other formats open with their header once the input is open, so that
// a file that cannot be opened leaves standard output empty.
bool text_report() { return opts.format == output_format::text; }

instream* opened(instream* in) {
  write_format_header(stdout, opts.format);
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  argc = take_options(argc, argv);
  const char* first = argc > 1 ? argv[1] : nullptr;
  const char* second = argc > 2 ? argv[2] : nullptr;
  if (!first) {
    aprifile(nullptr);
  } else if (is_one_of(first, {"-genbank", "-GenBank", "-GENBANK"})) {
    read_genbank(opened(aprifile(second)));
  } else if (is_one_of(first, {"-fa", "-fasta", "-Fasta"})) {
    // Written before the input is opened: it shows even when opening fails.
    if (text_report()) std::fputs("hi\n", stdout);
    read_fa(opened(aprifile(second)));
  } else {
    read_normal(opened(aprifile(first)));
  }
  chiudifile(infile);
  progress_end();
  if (text_report()) std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) esci("Cannot write to standard output");
  return 0;
}
