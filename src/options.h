// kalmot's own options: every argument that begins with "--", wherever it
// stands, until a lone "--". They are taken out of the command line before
// the format word and the file name are read, so those keep their places.
#ifndef KALMOT_OPTIONS_H
#define KALMOT_OPTIONS_H

enum class output_format { text, tsv, bed, gff3 };

/// The longest motif any scan can be asked for.
inline constexpr int longest_motif = 6;

struct kalmot_options {
  bool ignore_case = false;  // uppercase A, C, G, T read as a, c, g, t
  bool iupac = false;        // B, H, U, W, Y accepted as bases that form no motif
  bool long_lines = false;   // FASTA and normal-format lines of any length
  bool long_names = false;   // names of any length
  bool progress = false;     // a progress line on a terminal's standard error
  unsigned threads = 0;      // worker threads; 0 until decided from the cores
  output_format format = output_format::text;
  bool loci = false;         // one row per repeat locus
  /// Minimum copies for each motif length k (index k); 0: k is not scanned.
  int min_copies[longest_motif + 1] = {0, 0, 4, 4, 4, 0, 0};
};

/// The options of this run; set once, by take_options, before anything is
/// read.
extern kalmot_options opts;

/// Takes the options out of argv (which keeps the other arguments, in
/// order, and its terminating null) into opts, and returns the new argc.
/// --help and --version are answered at once and end the run with status
/// 0; an unknown option or a bad or missing value ends it through esci.
int take_options(int argc, char** argv);

#endif
