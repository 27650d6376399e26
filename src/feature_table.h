// Annotated features of a record: the kinds that tell where a repeat sits in
// a gene, their locations as lists of base ranges, and the reading of a
// GenBank FEATURES table with the INSDC location grammar (ranges, single
// bases, < and >, join, order, complement, nested).
#ifndef KALMOT_FEATURE_TABLE_H
#define KALMOT_FEATURE_TABLE_H

#include <cstdint>
#include <cstring>
#include <span>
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

/// A feature's parts and name lie in its list, beside those of the other
/// features: a table of thousands of features is read into three vectors,
/// not into an allocation or two per feature.
struct feature {
  std::uint32_t first_part = 0, part_count = 0;  // in the list's parts
  std::uint32_t name_at = 0, name_size = 0;      // in the list's names
  feature_type type{};
  bool joined = false;  // its location is a join: the gaps between its parts are introns
};

struct feature_list {
  /// The most features, parts and bytes of names one list holds: a
  /// feature past that is left out (no record of this world comes near).
  static constexpr std::size_t most = (std::size_t{1} << 31) - 1;

  std::vector<feature> items;  // in file order
  /// The parts of each item in turn. An item's parts are in the order of
  /// its location as the strand reads it: complement() turns the order of
  /// what it holds around. Parts in other records (ACCESSION:range) and
  /// sites between two bases (12^13) hold no base of this record and are
  /// left out.
  std::vector<feature_part> parts;
  std::string names;  // /gene, else /locus_tag, of each item in turn; empty when it has neither

  std::span<const feature_part> parts_of(const feature& f) const { return {parts.data() + f.first_part, f.part_count}; }
  std::string_view name_of(const feature& f) const { return {names.data() + f.name_at, f.name_size}; }
  /// A feature at the end, its parts and name copied in.
  void add(feature_type type, bool joined, std::span<const feature_part> item_parts, std::string_view name);
  /// Whether a feature of that many parts and name bytes still fits.
  bool room_for(std::size_t part_count, std::size_t name_size) const {
    return items.size() < most && parts.size() + part_count <= most && names.size() + name_size <= most;
  }
  void clear();
};

/// Parses an INSDC location into parts (appended); white space is ignored.
/// joined: the outermost operator below complement() is join. False when
/// the text is no location.
bool parse_location(std::string_view text, std::vector<feature_part>& parts, bool& joined);

/// The stretches between the parts of a joined feature: between two parts
/// that follow each other on one strand in the direction of that strand
/// (so a join across the origin of a circular record makes none).
/// Inclusive 1-based, appended to gaps.
void feature_gaps(std::span<const feature_part> parts, bool joined, std::vector<feature_part>& gaps);

/// Reads a GenBank FEATURES table line by line, as the reader meets it,
/// keeping only the kinds placed around loci and their /gene and
/// /locus_tag. A feature whose location does not parse is left out.
class feature_table_reader {
 public:
  /// A new record: nothing kept.
  void clear();
  /// Room for the features of a record of that many bases, as densely
  /// annotated as a bacterium: the vectors then fill in place instead of
  /// growing by copies, each into fresh pages that fault one by one. Room
  /// left unused is never touched.
  void expect_bases(long bases);
  /// A line of the table after its header line, or a piece of one (a piece
  /// without its newline is continued by the next).
  void line(std::string_view piece) {
    if (!quick_line(piece)) any_line(piece);
  }
  /// What line does, the long way round for every line: the tests hold the
  /// shortcuts of line against it.
  void plain_line(std::string_view piece);
  /// The table read, valid until clear.
  const feature_list& finish();

 private:
  bool quick_line(std::string_view piece);
  void any_line(std::string_view piece);
  bool whole_indented_line(std::string_view piece);
  bool whole_entry_line(std::string_view piece);
  void end_entry();
  void start_entry(std::string_view key, std::string_view rest);
  std::string* kept_value(std::string_view text);
  void qualifier(std::string_view text);
  void go_on(std::string_view text);

  enum class state { skip, location, value, none };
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

// Most of a table's lines are a qualifier or a line of a value not kept (a
// /translation), whole and indented: these are settled here, in the
// reader's own loop. False: the line is left, as it is, to any_line.
inline bool feature_table_reader::quick_line(std::string_view piece) {
  constexpr std::size_t indent = 21;
  constexpr std::uint64_t blanks = 0x2020202020202020ull;
  const std::size_t n = piece.size();
  if (mid_line_ || n < indent + 2) return false;
  const char* p = piece.data();
  if (p[n - 1] != '\n' || p[indent] == ' ' || static_cast<unsigned char>(p[n - 2]) <= ' ') return false;
  std::uint64_t a, b, c;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  std::memcpy(&c, p + indent - 8, 8);
  if (((a ^ blanks) | (b ^ blanks) | (c ^ blanks)) != 0) return false;
  const char* t = p + indent;
  const std::size_t m = n - indent - 1;  // at least 1, and t[0] no blank
  if (state_ <= state::location) {  // the most usual states first
    if (t[0] != '/') return state_ == state::skip;
    // Whether the value goes on past the line, as qualifier() tells it.
    bool open;
    if (t[m - 1] == '"') {  // m >= 2: t[0] is '/'
      if (t[m - 2] == '"') return false;
      open = t[m - 2] == '=';
    } else {
      open = std::memchr(t, '"', m) != nullptr;
    }
    // Once a /gene is kept, it names the feature: no later qualifier is kept.
    value_ = wanted_ && gene_.empty() && (t[1] == 'g' || t[1] == 'l') ? kept_value({t, m}) : nullptr;
    value_open_ = open;
    state_ = open ? state::value : state::skip;
    return true;
  }
  if (state_ == state::value) {
    if (value_ || t[m - 1] != '"') return !value_;
    if (m > 1 && t[m - 2] == '"') return false;  // quotes to count
    value_open_ = false;
    state_ = state::skip;
  }
  return true;
}

#endif
