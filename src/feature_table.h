// Annotated features of a record: the kinds that tell where a repeat sits in
// a gene, their locations as lists of base ranges, and the reading of a
// GenBank FEATURES table with the INSDC location grammar (ranges, single
// bases, < and >, join, order, complement, nested).
#ifndef KALMOT_FEATURE_TABLE_H
#define KALMOT_FEATURE_TABLE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The feature kinds placed around a locus, in the order the feature
/// column lists them.
enum class feature_type : std::uint8_t {
  gene,
  CDS,
  mRNA,
  exon,
  utr5,
  utr3,
  tRNA,
  rRNA,
  ncRNA,
  misc_RNA,
  mobile_element,
};
inline constexpr int feature_type_count = 11;
inline constexpr const char* feature_type_names[feature_type_count] = {
    "gene", "CDS", "mRNA", "exon", "5'UTR", "3'UTR", "tRNA", "rRNA", "ncRNA", "misc_RNA", "mobile_element"};

/// The GenBank feature key as one of the kinds; false for every other key.
bool genbank_feature_type(std::string_view key, feature_type& type);

/// Bases first..last, 1-based and inclusive, of the record itself.
struct feature_part {
  std::uint64_t first;
  std::uint64_t last;
  bool reverse;  // on the complementary strand
};

struct feature {
  feature_type type;
  bool joined = false;  // its location is a join: the gaps between its parts are introns
  std::string name;     // /gene, else /locus_tag; empty when it has neither
  /// In the order of the location as the strand reads it: complement()
  /// turns the order of what it holds around. Parts in other records
  /// (ACCESSION:range) and sites between two bases (12^13) hold no base of
  /// this record and are left out.
  std::vector<feature_part> parts;
};

struct feature_list {
  std::vector<feature> items;  // in file order
};

/// Parses an INSDC location into parts (appended); white space is ignored.
/// joined: the outermost operator below complement() is join. False when
/// the text is no location.
bool parse_location(std::string_view text, std::vector<feature_part>& parts, bool& joined);

/// The stretches between the parts of a joined feature: between two parts
/// that follow each other on one strand in the direction of that strand
/// (so a join across the origin of a circular record makes none).
/// Inclusive 1-based, appended to gaps.
void feature_gaps(const feature& f, std::vector<feature_part>& gaps);

/// Reads a GenBank FEATURES table line by line, as the reader meets it,
/// keeping only the kinds placed around loci and their /gene and
/// /locus_tag. A feature whose location does not parse is left out.
class feature_table_reader {
 public:
  /// A new record: nothing kept.
  void clear();
  /// A line of the table after its header line, or a piece of one (a piece
  /// without its newline is continued by the next).
  void line(std::string_view piece);
  /// The table read, valid until clear.
  const feature_list& finish();

 private:
  void end_entry();
  void start_entry(std::string_view key, std::string_view rest);
  void qualifier(std::string_view text);
  void go_on(std::string_view text);

  enum class state { none, location, value, skip };
  feature_list list_;
  bool mid_line_ = false;  // the last piece ended without its newline
  bool wanted_ = false;    // the entry open is of a kind kept
  state state_ = state::none;
  feature_type type_{};
  std::string location_;
  std::string gene_, locus_tag_;
  std::string* value_ = nullptr;  // the qualifier value being read
  bool value_open_ = false;       // inside its quotes
};

#endif
