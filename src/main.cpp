// kalmot: reports the short tandem repeats of DNA sequences. The entry point
// owns the run: the options, the input, the reader of its format, and the
// loop that scans each record and hands its rows to the writer of the
// output format. A fatal error anywhere comes back here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "annotation.h"
#include "compound.h"
#include "decompress.h"
#include "fatal.h"
#include "imperfect.h"
#include "instream.h"
#include "locus_context.h"
#include "options.h"
#include "progress.h"
#include "record_reader.h"
#include "repeat_scan.h"
#include "row_writers.h"
#include "run_notes.h"
#include "scan_workers.h"
#include "stats_table.h"
#include "wide_reads.h"

namespace {

bool is_one_of(const char* arg, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (std::strcmp(arg, w) == 0) return true;
  return false;
}

// What is left of the command line once the options are out: the format
// word, if any, the file name, and the arguments after it, which are not read.
struct command {
  input_format format = input_format::normal;
  const char* path = nullptr;
  char* const* extra = nullptr;
  int n_extra = 0;
};

command command_of(int argc, char** argv) {
  const char* first = argc > 1 ? argv[1] : nullptr;
  command c;
  int path_at = 1;
  if (first && is_one_of(first, {"-genbank", "-GenBank", "-GENBANK"})) c.format = input_format::genbank;
  else if (first && is_one_of(first, {"-fa", "-fasta", "-Fasta"})) c.format = input_format::fasta;
  else if (first && is_one_of(first, {"-fastq", "-fq"})) c.format = input_format::fastq;
  if (c.format != input_format::normal) path_at = 2;
  c.path = argc > path_at ? argv[path_at] : nullptr;
  if (argc > path_at + 1) {
    c.extra = argv + path_at + 1;
    c.n_extra = argc - path_at - 1;
  }
  return c;
}

read_settings read_settings_of(const kalmot_options& o) {
  return {{o.ignore_case, o.iupac}, o.long_lines, o.long_names, o.features};
}

// The feature and gene columns: from the GenBank records themselves, or
// from an annotation file read whole before the input.
std::unique_ptr<locus_context> locus_context_of(const kalmot_options& o) {
  if (o.features) return std::make_unique<locus_context>();
  if (o.annotation) return std::make_unique<locus_context>(read_annotation(o.annotation, o.threads));
  return nullptr;
}

void check_output() {
  if (std::ferror(stdout)) fatal("Cannot write to standard output");
}

// The loop over the records of a repeat model with a writer of its own:
// the compound repeats or the imperfect ones.
template <class Writer, class Scan>
void scan_records(instream* in, const command& cmd, const kalmot_options& options,
                  std::unique_ptr<record_reader>& reader, Writer& writer, Scan scan, base_census& census,
                  stats_table* stats) {
  writer.begin_run();
  reader = make_reader(cmd.format, in, read_settings_of(options));
  for (record r; reader->next(r);) {
    writer.begin_record(r);
    if (stats) stats->begin_record(r);
    scan(r, writer, stats);
    writer.end_record();
    if (stats) stats->end_record();
    check_output();
    census.add(r.bases, false);
    progress_record(static_cast<long>(r.bases.size()));
  }
}

// stats: the statistics table, if asked for; main writes its last rows
// also after a fatal error.
int run(int argc, char** argv, std::unique_ptr<stats_table>& stats) {
  kalmot_options options;
  argc = take_options(argc, argv, options);
  const command cmd = command_of(argc, argv);
  if (options.features && cmd.format != input_format::genbank)
    fatal("Bad value for --features: needs -genbank input (or --annotation FILE)");
  if (argc < 2) open_input(nullptr, 0);  // the usage message
  if (!options.quiet) warn_extra_arguments(stderr, cmd.extra, cmd.n_extra);
  if (options.stats) stats = std::make_unique<stats_table>(options.stats);
  const std::unique_ptr<locus_context> context = locus_context_of(options);
  // The report's own lines ("hi", the closing empty line) are text's alone.
  // "hi" goes out before the input is opened, so it shows even when opening
  // fails; the other formats open with their header once the input is
  // open, so that a file that cannot be opened leaves standard output empty.
  if (cmd.format == input_format::fasta && options.format == output_format::text) std::fputs("hi\n", stdout);
  instream* in = open_input(cmd.path, options.threads);
  progress_start(in->fd, options.progress);
  const std::string_view input = input_label(cmd.path);
  // From here on a fault is one of reading the input or writing the report:
  // its ERROR line is followed by the hint of where it was met.
  std::unique_ptr<record_reader> reader;
  try {
    base_census census;
    std::unique_ptr<row_writer> writer;
    std::unique_ptr<group_writer> groups;
    std::unique_ptr<imperfect_writer> imperfect;
    // The scan shares the thread budget with decompression: the decoder's
    // threads fill their ring ahead of the reader and wait, so while a
    // record is scanned they are mostly idle. While a record is read the
    // scan's workers are idle: a large plain file is read on them.
    const unsigned threads = decode_threads(options.threads);
    scan_workers workers({threads, piece_settings_from_env(std::getenv("KALMOT_SCAN_PIECES"))});
    if (threads > 1) lend_threads(in, &workers, wide_settings_from_env(std::getenv("KALMOT_WIDE_READS")));
    if (options.compound >= 0) {
      groups = make_group_writer(options.format, stdout);
      const compound_settings s{scan_settings_of(options), options.compound};
      scan_records(in, cmd, options, reader, *groups,
                   [&s, &workers](const record& r, group_writer& w, locus_tally* t) {
                     scan_compound(r, s, w, t, &workers);
                   },
                   census, stats.get());
    } else if (options.imperfect) {
      imperfect = make_imperfect_writer(options.format, stdout);
      const imperfect_settings s = imperfect_settings_of(options);
      scan_records(in, cmd, options, reader, *imperfect,
                   [&s, &workers](const record& r, imperfect_writer& w, locus_tally* t) {
                     scan_imperfect(r, s, w, t, &workers);
                   },
                   census, stats.get());
    } else {
      writer = make_row_writer(options.format, stdout, tsv_columns{options.flank, context.get()});
      writer->begin_run();

      reader = make_reader(cmd.format, in, read_settings_of(options));
      const scan_settings scan = scan_settings_of(options);
      row_sink rows(*writer);
      for (record r; reader->next(r);) {
        writer->begin_record(r);
        const std::size_t rows_before = rows.handed();
        if (stats) stats->begin_record(r);
        // A record with no lowercase a, c, g or t (a genome published in
        // capitals) holds no row: its scan is left out, but for the
        // statistics, which count its bases (and the census then looks
        // at the record after its scan, as for a small one).
        if (stats || census.may_hold_rows(r.bases, &workers)) workers.scan(r, scan, rows, stats.get());
        writer->end_record();
        if (stats) stats->end_record();
        check_output();
        census.add(r.bases, rows.handed() != rows_before, &workers);
        progress_record(static_cast<long>(r.bases.size()));
      }
    }

    // The first line's opening bytes outlive the stream, for the warnings.
    char head[sizeof in->head];
    const std::size_t head_size = first_line_head(in).size();
    std::memcpy(head, in->head, head_size);
    close_stream(in);
    in = nullptr;
    progress_end();
    if (writer) writer->end_run();
    if (groups) groups->end_run();
    if (imperfect) imperfect->end_run();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal("Cannot write to standard output");
    if (stats && !stats->finish()) fatalf("Cannot write the statistics file: %s", options.stats);
    if (!options.quiet) warn_at_end(stderr, cmd.format, input, {head, head_size}, census);
    return 0;
  } catch (const fatal_error& e) {
    // The records analysed before the fault keep their statistics.
    if (stats) stats->finish();
    progress_end();
    write_error_line(e);
    write_hint(stderr, e, cmd.format, input, reader ? reader->open_record() : std::string_view(),
               in ? first_line_head(in) : std::string_view());
    reader.reset();
    close_stream(in);
    return fatal_status;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<stats_table> stats;
  try {
    return run(argc, argv, stats);
  } catch (const fatal_error& e) {
    // The records analysed before the fault keep their statistics.
    if (stats) stats->finish();
    progress_end();
    write_error_line(e);
    return fatal_status;
  }
}
