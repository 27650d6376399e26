// The long options: parsing, checking their values, --help and --version.
#include "options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fatal.h"

#ifndef KALMOT_VERSION
// Must be a string literal, since the --version answer joins it to its neighbours at compile time.
#define KALMOT_VERSION "unknown"
#endif

namespace {

// Printed with fputs, so a percent sign needs no doubling. The ranges quoted here are typed by
// hand: a bound changed in one of the setters below has to be changed here too.
constexpr const char* help_text =
    "Usage: kalmot [OPTIONS] [-genbank | -fasta | -fastq] FILE\n"
    "       kalmot [OPTIONS] [-genbank | -fasta | -fastq] -\n"
    "\n"
    "Reports every perfect short tandem repeat of DNA sequences: runs of at\n"
    "least four adjacent copies of a 2-, 3- or 4-letter motif of a, c, g, t\n"
    "(by default; see --min-copies).\n"
    "FILE may be plain or compressed; - reads standard input.\n"
    "\n"
    "Input formats:\n"
    "  -genbank      GenBank flat file (also -GenBank, -GENBANK)\n"
    "  -fasta        FASTA (also -fa, -Fasta)\n"
    "  -fastq        FASTQ sequencing reads (also -fq)\n"
    "  (no word)     the normal format: SEQUENCE: name, sequence lines, //\n"
    "\n"
    "Options (anywhere on the line; a lone -- ends them):\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "  --ignore-case       read uppercase A, C, G, T as a, c, g, t\n"
    "  --iupac             accept B, H, U, W, Y (either case) as bases that\n"
    "                      form no motif\n"
    "  --long-lines        FASTA and normal-format lines of any length\n"
    "  --long-names        names and accessions of any length\n"
    "  --lenient           all four above: the option for a published genome\n"
    "  --progress          a progress line on standard error, when it is a\n"
    "                      terminal\n"
    "  --quiet             no warnings (the lines \"kalmot: warning: ...\")\n"
    "  --threads N         threads for decompression and the scan, 1 to 1024\n"
    "                      (default: the cores available, at most 8); a large\n"
    "                      record is scanned in pieces side by side\n"
    "  --format NAME       text (default: the report lines), tsv (a table with\n"
    "                      a header row), bed (BED4), gff3 or primer3 (one\n"
    "                      Boulder-IO record per locus for primer3_core; implies\n"
    "                      --loci, flanks 150 unless --flank); no \"hi\" line and\n"
    "                      no closing empty line but in text\n"
    "  --loci              one row per repeat locus (a maximal stretch that\n"
    "                      repeats with the motif's period), not per frame and\n"
    "                      length; works with every format\n"
    "  --min-copies LIST   motif lengths to scan and their minimum copies, as\n"
    "                      k=n pairs or a-b=n ranges, k from 1 to 6 (to 100\n"
    "                      with --loci), n from 2 to 1000000000\n"
    "                      (default 2=4,3=4,4=4; MISA: 1=10,2=6,3=5,4=5,5=5,6=5)\n"
    "  --min-length L      every locus at least L bases long (default: any)\n"
    "  --compound D        loci at most D bases apart (0 to 1000) form one\n"
    "                      compound repeat; implies --loci; tsv, bed or gff3\n"
    "  --imperfect         imperfect repeats: perfect seeds extended while the\n"
    "                      bases align to the repeat; implies --loci; tsv, bed\n"
    "                      or gff3; not with --compound; without --min-copies\n"
    "                      lengths 1 to 6. With it:\n"
    "  --seed-min-copies N     copies of a seed (default 3)\n"
    "  --seed-min-length N     bases of a seed (default 10)\n"
    "  --max-consecutive-errors N  an extension ends before a longer run of\n"
    "                      errors (default 3)\n"
    "  --min-identity P    percent of matching columns, 0 to 100 (default 70)\n"
    "  --max-extend N      bases an extension reaches on each side (default 2000)\n"
    "  --flank N           with --format tsv: two last columns left and right,\n"
    "                      the N bases (0 to 10000) before and after each row;\n"
    "                      with --format primer3: the template's flanks\n"
    "  --features          with -genbank and --format tsv: columns feature and\n"
    "                      gene, from the record's FEATURES table\n"
    "  --annotation FILE   with --format tsv: the same columns from a GFF3 or\n"
    "                      GTF file (plain or compressed), by record name\n"
    "  --stats FILE        a table of loci per record and motif class, written\n"
    "                      to FILE at the end of the run\n"
    "\n"
    "Examples:\n"
    "  kalmot -genbank record.gb\n"
    "  kalmot --lenient -fasta genome.fa.gz\n"
    "  kalmot sequences.seq\n"
    "  kalmot --loci --format bed -fasta genome.fa > repeats.bed\n"
    "  kalmot --loci --min-copies 1-100=3 --min-length 10 -fasta genome.fa\n"
    "  kalmot --imperfect --format tsv -fasta genome.fa > imperfect.tsv\n"
    "\n"
    "See man kalmot for the formats, the report and every message.\n";

// Ends the process from inside take_options. The flush comes before the exit so that a failed
// write is reported as an error instead of ending with status 0.
[[noreturn]] void answer(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal("Cannot write to standard output");
  std::exit(0);
}

// The name may be a view into "--flank=x", with no null after it, so it is printed by length. As
// this never returns, code after a failed check can rely on the value being good.
[[noreturn]] void bad_value(std::string_view name, const char* value) {
  fatalf("Bad value for %.*s: %s", static_cast<int>(name.size()), name.data(), value);
}

// Decimal digits only, leading zeros allowed, at most most; --threads keeps
// its old rule of at most nine digits (longest_text).
bool parse_count(std::string_view text, long most, long& value, std::size_t longest_text = SIZE_MAX) {
  // The length limit counts leading zeros: with a limit of nine, "000000008" is 8 but the same
  // number with one more zero is refused.
  if (text.empty() || text.size() > longest_text) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Testing against most after every digit keeps v small however long the text is: with most
    // 1024, v never passes 10 * 1024 + 9 = 10249 before the loop gives up.
    v = v * 10 + (c - '0');
    if (v > most) return false;
  }
  // Written only on success; after a failure the caller's variable keeps what it held.
  value = v;
  return true;
}

// Names match exactly, in lowercase. Only the choice is stored here, and a later --format replaces
// an earlier one; whether the other options fit it is checked after the whole line is read.
void set_format(kalmot_options& o, std::string_view name, const char* value) {
  const std::string_view v(value);
  if (v == "text") o.format = output_format::text;
  else if (v == "tsv") o.format = output_format::tsv;
  else if (v == "bed") o.format = output_format::bed;
  else if (v == "gff3") o.format = output_format::gff3;
  else if (v == "primer3") o.format = output_format::primer3;
  else bad_value(name, value);
}

void set_threads(kalmot_options& o, std::string_view name, const char* value) {
  long n = 0;
  // parse_count bounds only the top, so zero has to be turned away here.
  if (!parse_count(value, 1024, n, 9) || n < 1) bad_value(name, value);
  o.threads = static_cast<unsigned>(n);
}

// "k=n,a-b=n,...": each length once, k from 1 to 100 (a range a-b, a <= b,
// sets every length from a to b), n from 2. Lengths over 6 are checked
// once every option is read: they need --loci.
void set_min_copies(kalmot_options& o, std::string_view name, const char* value) {
  // Indexed by motif length, with 0 for a length not named yet. The list is gathered here first,
  // so the options change only once all of it has proved good.
  int copies[longest_locus_motif + 1] = {};
  std::string_view rest(value);
  if (rest.empty()) bad_value(name, value);
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma, find gives npos and substr takes all that is left; the dash below relies on
    // the same rule when a single length is given.
    const std::string_view pair = rest.substr(0, comma);
    const std::size_t eq = pair.find('=');
    // This also catches empty pairs: "2=4," leaves an empty rest after the comma, which goes round
    // once more and fails here for want of an equals sign.
    if (eq == std::string_view::npos) bad_value(name, value);
    const std::string_view lengths = pair.substr(0, eq);
    const std::size_t dash = lengths.find('-');
    long a = 0, b = 0, n = 0;
    if (!parse_count(lengths.substr(0, dash), longest_locus_motif, a) || a < 1) bad_value(name, value);
    // A single length is a range of one: "3=5" sets only length 3, while "1-3=5" sets 1, 2 and 3.
    b = a;
    if (dash != std::string_view::npos && (!parse_count(lengths.substr(dash + 1), longest_locus_motif, b) || b < a))
      bad_value(name, value);
    if (!parse_count(pair.substr(eq + 1), most_count, n) || n < 2) bad_value(name, value);
    for (long k = a; k <= b; ++k) {
      // A nonzero entry means the length was already named, which works because n is at least 2.
      // "1-3=5,2=4" fails at k = 2, where the range has left 5.
      if (copies[k] != 0) bad_value(name, value);
      copies[k] = static_cast<int>(n);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Replaces the whole table, so a default for a length not in the list does not survive, nor does
  // an earlier --min-copies. The copy needs min_copies to have the same element type and at least
  // as many entries.
  std::memcpy(o.min_copies, copies, sizeof copies);
  o.min_copies_given = true;
}

// A count from least to most.
template <class T, T kalmot_options::*field>
void set_count(kalmot_options& o, std::string_view name, const char* value, long least, long most) {
  // The field is a template argument, so one body serves int and long settings. The cast does not
  // check the range: a caller with an int field must pass a most that fits an int.
  long n = 0;
  if (!parse_count(value, most, n) || n < least) bad_value(name, value);
  o.*field = static_cast<T>(n);
}

void set_min_length(kalmot_options& o, std::string_view name, const char* value) {
  set_count<long, &kalmot_options::min_length>(o, name, value, 1, most_count);
}
void set_compound(kalmot_options& o, std::string_view name, const char* value) {
  // Zero is a real distance, for loci that touch, so the later tests for whether the option was
  // given ask for a value of 0 or more, not for a nonzero one.
  set_count<int, &kalmot_options::compound>(o, name, value, 0, 1000);
}
// The imperfect model's settings: remembered as given, since they need
// --imperfect.
void set_seed_min_copies(kalmot_options& o, std::string_view name, const char* value) {
  set_count<long, &kalmot_options::seed_min_copies>(o, name, value, 2, most_count);
}
void set_seed_min_length(kalmot_options& o, std::string_view name, const char* value) {
  set_count<long, &kalmot_options::seed_min_length>(o, name, value, 1, most_count);
}
void set_max_consecutive_errors(kalmot_options& o, std::string_view name, const char* value) {
  set_count<int, &kalmot_options::max_consecutive_errors>(o, name, value, 0, 100);
}
void set_min_identity(kalmot_options& o, std::string_view name, const char* value) {
  set_count<int, &kalmot_options::min_identity>(o, name, value, 0, 100);
}
void set_max_extend(kalmot_options& o, std::string_view name, const char* value) {
  set_count<long, &kalmot_options::max_extend>(o, name, value, 0, 1'000'000);
}

// Must name the same options as the setters above that need --imperfect; one left out here would
// be accepted without it and have no effect.
bool extension_option(std::string_view name) {
  return name == "--seed-min-copies" || name == "--seed-min-length" || name == "--max-consecutive-errors" ||
         name == "--min-identity" || name == "--max-extend";
}

// The checks that need every option read, in this order.
void check_together(kalmot_options& o, const char* min_copies_value, const char* extension_name) {
  // Comes first so that at most one of the two models is on below, where a shared message picks
  // its option name by looking at o.imperfect alone.
  if (o.imperfect && o.compound >= 0) fatal("Bad value for --imperfect: not with --compound");
  // Text and primer3 are left out. As text is the default, --compound 10 with no --format is an
  // error.
  const bool table = o.format == output_format::tsv || o.format == output_format::bed || o.format == output_format::gff3;
  if (o.compound >= 0 && !table) fatal("Bad value for --compound: needs --format tsv, bed or gff3");
  if (o.imperfect && !table) fatal("Bad value for --imperfect: needs --format tsv, bed or gff3");
  // Their rows have columns of their own, without the loci's context.
  if ((o.compound >= 0 || o.imperfect) && (o.flank >= 0 || o.features || o.annotation))
    fatalf("Bad value for %s: not with --flank, --features or --annotation", o.imperfect ? "--imperfect" : "--compound");
  // extension_name is null unless one of the imperfect model's settings was given, and is then the
  // first of them on the line.
  if (extension_name && !o.imperfect) fatalf("Bad value for %s: needs --imperfect", extension_name);
  const bool loci = o.loci || o.compound >= 0;
  // One longer length is enough to refuse the list, which is quoted whole. The imperfect model
  // refuses these lengths even when --loci is given.
  for (int k = longest_motif + 1; k <= longest_locus_motif; ++k)
    if (o.min_copies[k] != 0 && (!loci || o.imperfect)) fatalf("Bad value for --min-copies: %s", min_copies_value);
  // The seeds of the imperfect model decide the copies of every length.
  if (o.imperfect && !o.min_copies_given)
    for (int k = 1; k <= longest_motif; ++k) o.min_copies[k] = 2;
}

void set_flank(kalmot_options& o, std::string_view name, const char* value) {
  long n = 0;
  // Zero passes and counts as given: --flank 0 is still refused with text output, and with primer3
  // it stays 0 instead of becoming primer3_flank.
  if (!parse_count(value, 10'000, n)) bad_value(name, value);
  o.flank = static_cast<int>(n);
}

void set_annotation(kalmot_options& o, std::string_view name, const char* value) {
  // Catches "--annotation=", which would otherwise store an empty file name.
  if (*value == '\0') bad_value(name, value);
  // Keeps the pointer, not a copy of the text, so the argument strings must outlive the options.
  o.annotation = value;
}

void set_stats(kalmot_options& o, std::string_view name, const char* value) {
  if (*value == '\0') bad_value(name, value);
  // The file is not touched here: run makes the table from this name once the options are
  // accepted, and uses the name again if writing fails.
  o.stats = value;
}

// What only some formats can carry, checked once every option is read, so
// that the order on the command line does not matter.
void check_format_needs(const kalmot_options& o) {
  // Runs after check_together, so a flank given with --compound or --imperfect has already been
  // refused under that option's name.
  const bool tsv = o.format == output_format::tsv, primer3 = o.format == output_format::primer3;
  if (o.flank >= 0 && !tsv && !primer3) fatal("Bad value for --flank: needs --format tsv or primer3");
  if (o.features && !tsv) fatal("Bad value for --features: needs --format tsv");
  if (o.annotation && !tsv) fatal("Bad value for --annotation: needs --format tsv");
  // Both fill the same two columns, and locus_context_of would take the record's own features and
  // leave the file unread.
  if (o.features && o.annotation) fatal("Bad value for --annotation: not with --features");
}

// Each row sets exactly one of flag and take. The parser looks at flag first and otherwise calls
// take without testing it, so a row with neither would call through a null pointer.
struct option_word {
  std::string_view name;
  bool kalmot_options::*flag;                                   // set by a flag option
  void (*take)(kalmot_options&, std::string_view, const char*);  // or given the value
};

}  // namespace

// Sorts the options out of argv in place: the other arguments slide to the front in their order
// and their count, program name included, is returned. "kalmot --loci -fasta --flank 20 x.fa"
// becomes "kalmot -fasta x.fa" and gives 3, which command_of then reads by position.
int take_options(int argc, char** argv, kalmot_options& o) {
  const option_word option_words[] = {
      {"--help", &kalmot_options::help, nullptr},
      {"--version", &kalmot_options::version, nullptr},
      {"--ignore-case", &kalmot_options::ignore_case, nullptr},
      {"--iupac", &kalmot_options::iupac, nullptr},
      {"--long-lines", &kalmot_options::long_lines, nullptr},
      {"--long-names", &kalmot_options::long_names, nullptr},
      {"--lenient", &kalmot_options::lenient, nullptr},
      {"--progress", &kalmot_options::progress, nullptr},
      {"--quiet", &kalmot_options::quiet, nullptr},
      {"--loci", &kalmot_options::loci, nullptr},
      {"--features", &kalmot_options::features, nullptr},
      {"--threads", nullptr, set_threads},
      {"--format", nullptr, set_format},
      {"--min-copies", nullptr, set_min_copies},
      {"--min-length", nullptr, set_min_length},
      {"--compound", nullptr, set_compound},
      {"--imperfect", &kalmot_options::imperfect, nullptr},
      {"--seed-min-copies", nullptr, set_seed_min_copies},
      {"--seed-min-length", nullptr, set_seed_min_length},
      {"--max-consecutive-errors", nullptr, set_max_consecutive_errors},
      {"--min-identity", nullptr, set_min_identity},
      {"--max-extend", nullptr, set_max_extend},
      {"--flank", nullptr, set_flank},
      {"--annotation", nullptr, set_annotation},
      {"--stats", nullptr, set_stats},
  };
  // Whole names only: an abbreviation such as --thread is not found and ends the run as unknown.
  auto find_option = [&](std::string_view name) -> const option_word* {
    for (const option_word& w : option_words)
      if (w.name == name) return &w;
    return nullptr;
  };
  // The next slot to keep an argument in. It never gets ahead of i, so a write cannot destroy an
  // argument still to be read.
  int kept = 1;
  bool options_over = false;
  const char* min_copies_value = nullptr;
  const char* extension_name = nullptr;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    const std::string_view a(arg);
    // Words with one dash, such as -fasta or a lone -, pass through here for command_of; after
    // "--" so does a file name that begins with two dashes.
    if (options_over || !a.starts_with("--")) {
      argv[kept++] = arg;
      continue;
    }
    // Has to come before the lookup, which would call it unknown. The marker itself is dropped,
    // but a second one is kept as an ordinary argument.
    if (a == "--") {
      options_over = true;
      continue;
    }
    const std::size_t eq = a.find('=');
    // Without an equals sign this is the whole argument; "--flank=20" gives "--flank".
    const std::string_view name = a.substr(0, eq);
    const option_word* w = find_option(name);
    if (!w) fatalf("Unknown option: %s", arg);
    if (w->flag) {
      // A flag takes no value, not even an empty one: "--loci=" is refused as well as
      // "--loci=yes".
      if (eq != std::string_view::npos) bad_value(name, arg + eq + 1);
      o.*(w->flag) = true;
      // Answered at once: nothing after them is looked at.
      if (o.help) answer(help_text);
      if (o.version) answer("kalmot " KALMOT_VERSION "\n");
      continue;
    }
    // The value follows the equals sign or is the next argument, whatever that looks like:
    // "--stats --loci" names a file "--loci" and does not turn the flag on.
    const char* value = nullptr;
    if (eq != std::string_view::npos)
      value = arg + eq + 1;
    else if (i + 1 < argc)
      value = argv[++i];
    else
      fatalf("Missing value for %s", arg);
    // Each value is checked as it is met, so a bad one is reported before any clash between
    // options, and before a --help further along the line.
    w->take(o, name, value);
    // The last list is the one in force, so it is the one a later message has to quote.
    if (name == "--min-copies") min_copies_value = value;
    // Takes the name from the table, where it is a literal ending in a null as the message's %s
    // needs; the local name may run on into "=value".
    if (!extension_name && extension_option(name)) extension_name = w->name.data();
  }
  // Restores the null that ends an argument list. kept is at most argc, so the slot exists.
  argv[kept] = nullptr;
  check_together(o, min_copies_value, extension_name);
  // --lenient stands for four flags at once, set when all are read.
  if (o.lenient) o.ignore_case = o.iupac = o.long_lines = o.long_names = true;
  // Has to run before the primer3 defaults are filled in, so that it judges only a flank the user
  // gave.
  check_format_needs(o);
  // A primer3 record is a locus with its flanks.
  if (o.format == output_format::primer3) {
    o.loci = true;
    // Still negative means no --flank was given; a given value, zero included, is left alone.
    if (o.flank < 0) o.flank = primer3_flank;
  }
  // A result of 1 means only the program name is left, which run answers with the usage message.
  return kept;
}
