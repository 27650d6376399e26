/*
 * Reads a GFF3 or GTF file into one feature_list per sequence name. Lines are split into columns
 * and gathered as drafts, because the parts of one feature may be spread over the file. After the
 * last line, mRNAs take the exons that name them as parent, then every draft has its parts put in
 * strand order and is added to its list. A malformed line or a lack of memory ends the reading
 * with a fatal error.
 */
#include "annotation.h"

#include <algorithm>
#include <new>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fatal.h"
#include "instream.h"

namespace {

// Spellings of the annotation formats are turned into the GenBank ones first, so that
// genbank_feature_type alone decides which types are kept.
bool annotation_type(std::string_view t, feature_type& type) {
  if (t == "five_prime_UTR" || t == "5UTR") t = "5'UTR";
  else if (t == "three_prime_UTR" || t == "3UTR") t = "3'UTR";
  else if (t == "mobile_genetic_element") t = "mobile_element";
  return genbank_feature_type(t, type);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Both digits must lie inside v: "%41" becomes "A", while a cut-off "%4" or a "%zz" is copied
    // as it stands.
    if (v[i] == '%' && i + 2 < v.size() + 0 && hex_value(v[i + 1]) >= 0 && hex_value(v[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2]));
      i += 2;
      continue;
    }
    out += v[i];
  }
  return out;
}

std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  // The carriage return goes too, so the last attribute of a line ending in CR LF does not keep
  // it.
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.remove_suffix(1);
  return t;
}

// The value of key in a GFF3 (key=value;...) or GTF (key "value"; ...)
// attribute column; empty when it is not there.
std::string attribute(std::string_view attrs, std::string_view key) {
  while (!attrs.empty()) {
    const std::size_t semi = attrs.find(';');
    const std::string_view item = trim(attrs.substr(0, semi));
    attrs = semi == std::string_view::npos ? std::string_view() : attrs.substr(semi + 1);
    // A key must be followed directly by its separator: looking for gene passes over gene_id,
    // whose next character is '_'. The first match wins.
    if (!item.starts_with(key) || item.size() == key.size()) continue;
    const char sep = item[key.size()];
    if (sep == '=') return percent_decoded(item.substr(key.size() + 1));
    if (sep == ' ') {
      std::string_view v = trim(item.substr(key.size() + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return {};
}

bool to_number(std::string_view t, std::uint64_t& v) {
  // Nineteen digits always fit in 64 bits, so the multiplication below cannot overflow.
  if (t.empty() || t.size() > 19) return false;
  v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// A feature as the file gives it: its parts may come on many lines, far
// apart, so each gathers its own until the file is read.
struct draft {
  feature_type type{};
  bool joined = false;
  std::string name;
  std::vector<feature_part> parts;
};

struct reading {
  std::unordered_map<std::string, std::vector<draft>> by_name;
  // seqid, type and ID (GFF3) or transcript_id (GTF CDS) of a feature in parts.
  std::unordered_map<std::string, std::size_t> grouped;
  // seqid and Parent of exons, for the mRNAs of GFF3.
  std::unordered_map<std::string, std::vector<feature_part>> exons_of;
  struct mrna {
    std::string seqid, id;
    // Index into by_name[seqid]; it stays valid while that vector grows, where a pointer would
    // not.
    std::size_t at;
  };
  std::vector<mrna> mrnas;
};

[[noreturn]] void bad_line(const char* path, long line_no) {
  fatalf("Not a GFF3 or GTF line in %s, line %ld", path, line_no);
}

void take_line(reading& rd, std::string_view line, const char* path, long line_no) {
  std::string_view col[9];
  for (int c = 0; c < 9; ++c) {
    const std::size_t tab = line.find('\t');
    // Eight tabs are required; only the ninth column may end the line.
    if (tab == std::string_view::npos && c < 8) bad_line(path, line_no);
    col[c] = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  }
  std::uint64_t first = 0, last = 0;
  if (!to_number(col[3], first) || !to_number(trim(col[4]), last) || first == 0 || last < first)
    bad_line(path, line_no);
  const std::string_view attrs = col[8];
  const bool reverse = col[6] == "-";
  const std::string seqid = percent_decoded(col[0]);
  // Decided for each line by its attributes: gene_id "x" is GTF, ID=x is GFF3, and a column with
  // neither sign counts as GFF3.
  const bool gtf = attrs.find('=') == std::string_view::npos && attrs.find('"') != std::string_view::npos;
  feature_type type{};
  const bool kept = annotation_type(col[2], type);
  // Exons are noted before unkept types are dropped, since an mRNA may need them either way. An
  // exon with several parents, as in Parent=t1,t2, is filed under each.
  if (!gtf && col[2] == "exon") {
    std::string parents = attribute(attrs, "Parent");
    for (std::string_view rest = parents; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      rd.exons_of[seqid + '\t' + std::string(rest.substr(0, comma))].push_back({first, last, reverse});
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  if (!kept) return;
  // In GTF only CDS lines are joined, by transcript; every other line becomes a feature of its
  // own. An empty group also means no joining.
  std::string group = gtf ? (type == feature_type::CDS ? attribute(attrs, "transcript_id") : std::string())
                          : attribute(attrs, "ID");
  std::vector<draft>& list = rd.by_name[seqid];
  if (!group.empty()) {
    const std::string key = seqid + '\t' + std::string(col[2]) + '\t' + group;
    const auto it = rd.grouped.find(key);
    if (it != rd.grouped.end()) {
      // A later line of a known group adds only its part; the name stays the one found on the
      // first line.
      draft& f = list[it->second];
      f.parts.push_back({first, last, reverse});
      f.joined = true;
      return;
    }
    rd.grouped.emplace(key, list.size());
  }
  draft f;
  f.type = type;
  f.parts.push_back({first, last, reverse});
  if (gtf) {
    f.name = attribute(attrs, "gene_name");
    if (f.name.empty()) f.name = attribute(attrs, "gene_id");
  } else {
    f.name = attribute(attrs, "gene");
    if (f.name.empty()) f.name = attribute(attrs, "locus_tag");
    if (f.name.empty() && type == feature_type::gene) f.name = attribute(attrs, "Name");
    // The index is taken before the push_back below, so it is the place this draft will get.
    if (type == feature_type::mRNA && !group.empty()) rd.mrnas.push_back({seqid, group, list.size()});
  }
  list.push_back(std::move(f));
}

// Parts in the order their strand reads them, as a GenBank join has them.
void order_parts(draft& f) {
  std::sort(f.parts.begin(), f.parts.end(),
            [](const feature_part& a, const feature_part& b) { return a.first < b.first; });
  // The part with the lowest start decides the strand: 100-200 and 300-400 on the reverse strand
  // become 300-400, 100-200.
  if (!f.parts.empty() && f.parts.front().reverse) std::reverse(f.parts.begin(), f.parts.end());
}

}  // namespace

namespace {

std::unordered_map<std::string, feature_list> read_annotation_lines(const char* path, unsigned threads) {
  // Closed also when a bad line ends the run on the way.
  struct closing {
    instream* in;
    ~closing() { close_stream(in); }
  } stream{open_input(path, threads)};
  instream* in = stream.in;
  reading rd;
  std::string whole;
  long line_no = 0;
  for (std::string_view piece; !(piece = read_line(in, longest_piece)).empty();) {
    std::string_view line = piece;
    // A line longer than one piece is gathered in whole until its newline arrives; a line that
    // fits is used without copying.
    if (piece.back() != '\n' || !whole.empty()) {
      whole.append(piece);
      if (piece.back() != '\n') continue;
      line = whole;
    }
    ++line_no;
    const std::string_view text = trim(line);
    if (text.starts_with("##FASTA")) break;
    if (!text.empty() && text.front() != '#') take_line(rd, line.substr(0, line.size() - (line.back() == '\n')), path, line_no);
    whole.clear();
  }
  // A last line without a newline is still waiting here. After a stop at ##FASTA, whole can hold
  // only that line, which the '#' test skips.
  if (!whole.empty()) {
    ++line_no;
    if (!trim(whole).empty() && trim(whole).front() != '#') take_line(rd, whole, path, line_no);
  }
  // Done only now because exons may stand before or after their mRNA. Exons replace the mRNA's own
  // span; without any, the span stays.
  for (const reading::mrna& m : rd.mrnas) {
    const auto it = rd.exons_of.find(m.seqid + '\t' + m.id);
    if (it == rd.exons_of.end()) continue;
    draft& f = rd.by_name[m.seqid][m.at];
    f.parts = it->second;
    f.joined = f.parts.size() > 1;
  }
  std::unordered_map<std::string, feature_list> by_name;
  for (auto& [name, drafts] : rd.by_name) {
    feature_list& list = by_name[name];
    for (draft& f : drafts) {
      order_parts(f);
      list.add(f.type, f.joined, f.parts, f.name);
    }
  }
  return by_name;
}

}  // namespace

std::unordered_map<std::string, feature_list> read_annotation(const char* path, unsigned threads) {
  try {
    return read_annotation_lines(path, threads);
  } catch (const std::bad_alloc&) {
    fatalf("No Memory for the annotation: %s", path);
  }
}
