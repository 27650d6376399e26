// kalmot's own options: every argument that begins with "--", wherever it
// stands, until a lone "--". They are taken out of the command line before
// the format word and the file name are read, so those keep their places.
// The run loop hands each part of the program the settings it needs.
#ifndef KALMOT_OPTIONS_H
#define KALMOT_OPTIONS_H

enum class output_format { text, tsv, bed, gff3, primer3 };

/// The longest motif the frame-by-frame scan can be asked for.
inline constexpr int longest_motif = 6;
/// The longest motif of a locus (--loci reads lengths 7 to this one too).
inline constexpr int longest_locus_motif = 100;
/// The most copies --min-copies and the other counts take.
inline constexpr long most_count = 1'000'000'000;

struct kalmot_options {
  bool help = false;
  bool version = false;
  bool ignore_case = false;  // uppercase A, C, G, T read as a, c, g, t
  bool iupac = false;        // B, H, U, W, Y accepted as bases that form no motif
  bool long_lines = false;   // FASTA and normal-format lines of any length
  bool long_names = false;   // names of any length
  bool lenient = false;      // the four above at once
  bool progress = false;     // a progress line on a terminal's standard error
  bool quiet = false;        // no "kalmot: warning: " lines
  unsigned threads = 0;      // decompression and scan threads; 0: decided from the cores
  output_format format = output_format::text;
  bool loci = false;         // one row per repeat locus
  /// Minimum copies for each motif length k (index k); 0: k is not scanned.
  int min_copies[longest_locus_motif + 1] = {0, 0, 4, 4, 4};
  bool min_copies_given = false;
  long min_length = 0;       // End - Start + 1 of every locus at least this; 0: no minimum
  int compound = -1;         // --compound D; -1: not asked for
  bool imperfect = false;
  long seed_min_copies = 3;  // the imperfect model's seeds and extension
  long seed_min_length = 10;
  int max_consecutive_errors = 3;
  int min_identity = 70;     // percent
  long max_extend = 2000;
  bool extension_given = false;  // one of the five above was given
  int flank = -1;                  // bases on each side of a row; -1: not asked for
  bool features = false;           // the GenBank FEATURES table placed around each row
  const char* annotation = nullptr;  // a GFF3 or GTF file placed around each row
  const char* stats = nullptr;       // where the statistics table goes
};

/// The flanks a primer3 record takes when --flank is not given.
inline constexpr int primer3_flank = 150;

/// Takes the options out of argv (which keeps the other arguments, in
/// order, and its terminating null) into o, and returns the new argc.
/// --help and --version are answered at once and end the run with status
/// 0; an unknown option or a bad or missing value raises a fatal error.
int take_options(int argc, char** argv, kalmot_options& o);

#endif
