// kalmot: reports the short tandem repeats of DNA sequences. The entry point
// owns the run: the options, the input, the reader of its format, and the
// loop that scans each record and hands its rows to the writer of the
// output format. A fatal error anywhere comes back here.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "compound.h"
#include "fatal.h"
#include "imperfect.h"
#include "instream.h"
#include "options.h"
#include "progress.h"
#include "record_reader.h"
#include "repeat_scan.h"
#include "row_writers.h"

namespace {

bool is_one_of(const char* arg, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (std::strcmp(arg, w) == 0) return true;
  return false;
}

// What is left of the command line once the options are out: the format
// word, if any, and the file name.
struct command {
  input_format format = input_format::normal;
  const char* path = nullptr;
};

command command_of(int argc, char** argv) {
  const char* first = argc > 1 ? argv[1] : nullptr;
  const char* second = argc > 2 ? argv[2] : nullptr;
  if (first && is_one_of(first, {"-genbank", "-GenBank", "-GENBANK"})) return {input_format::genbank, second};
  if (first && is_one_of(first, {"-fa", "-fasta", "-Fasta"})) return {input_format::fasta, second};
  return {input_format::normal, first};
}

read_settings read_settings_of(const kalmot_options& o) {
  return {{o.ignore_case, o.iupac}, o.long_lines, o.long_names};
}

void check_output() {
  if (std::ferror(stdout)) fatal("Cannot write to standard output");
}

// The run loop of a repeat model with a writer of its own (compound and
// imperfect repeats): the same steps as the loci's.
template <class Writer, class Scan>
void run_records(instream* in, const command& cmd, const kalmot_options& options, std::unique_ptr<Writer> writer,
                 Scan scan) {
  writer->begin_run();
  const std::unique_ptr<record_reader> reader = make_reader(cmd.format, in, read_settings_of(options));
  for (record r; reader->next(r);) {
    writer->begin_record(r);
    scan(r, *writer);
    writer->end_record();
    check_output();
    progress_record(static_cast<long>(r.bases.size()));
  }
  close_stream(in);
  progress_end();
  writer->end_run();
}

int run(int argc, char** argv) {
  kalmot_options options;
  argc = take_options(argc, argv, options);
  const command cmd = command_of(argc, argv);
  if (argc < 2) open_input(nullptr, 0);  // the usage message
  // The report's own lines ("hi", the closing empty line) are text's alone.
  // "hi" goes out before the input is opened, so it shows even when opening
  // fails; the other formats open with their header once the input is
  // open, so that a file that cannot be opened leaves standard output empty.
  if (cmd.format == input_format::fasta && options.format == output_format::text) std::fputs("hi\n", stdout);
  instream* in = open_input(cmd.path, options.threads);
  progress_start(in->fd, options.progress);
  if (options.compound >= 0) {
    run_records(in, cmd, options, make_group_writer(options.format, stdout),
                [&, s = compound_settings{scan_settings_of(options), options.compound}](const record& r, group_writer& w) {
                  scan_compound(r, s, w);
                });
  } else if (options.imperfect) {
    run_records(in, cmd, options, make_imperfect_writer(options.format, stdout),
                [s = imperfect_settings_of(options)](const record& r, imperfect_writer& w) { scan_imperfect(r, s, w); });
  } else {
    const std::unique_ptr<row_writer> writer = make_row_writer(options.format, stdout);
    writer->begin_run();

    const std::unique_ptr<record_reader> reader = make_reader(cmd.format, in, read_settings_of(options));
    const scan_settings scan = scan_settings_of(options);
    row_sink rows(*writer);
    for (record r; reader->next(r);) {
      writer->begin_record(r);
      scan_record(r, scan, rows);
      writer->end_record();
      check_output();
      progress_record(static_cast<long>(r.bases.size()));
    }
    close_stream(in);
    progress_end();
    writer->end_run();
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal("Cannot write to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const fatal_error& e) {
    progress_end();
    write_error_line(e);
    return fatal_status;
  }
}
