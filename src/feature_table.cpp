#include "feature_table.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '.' || c == '-';
}

// Whether text holds a blank, tab, newline or return: all lie below '!',
// which no byte of a location does, so eight bytes are tested at once for
// a byte below it (exact for any bytes) and only a hit is looked at.
bool any_space(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (((w - ones * '!') & ~w & high) == 0) continue;
    for (int i = 0; i < 8; ++i)
      if (is_space(p[i])) return true;
  }
  for (; n > 0; ++p, --n)
    if (is_space(*p)) return true;
  return false;
}

// Deep enough for any location a database writes; a deeper one is refused
// rather than taken down the stack.
constexpr int deepest = 64;

class location_parser {
 public:
  // Most locations hold no white space and are read where they lie.
  explicit location_parser(std::string_view text) : s_(text) {
    if (!any_space(text)) return;
    own_.reserve(text.size());
    for (char c : text)
      if (!is_space(c)) own_ += c;
    s_ = own_;
  }

  bool parse(std::vector<feature_part>& out, bool& joined) {
    joined = false;
    const std::size_t before = out.size();
    if (location(out, 0, &joined) && i_ == s_.size()) return true;
    out.resize(before);
    return false;
  }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  bool take_call(std::string_view word) {
    if (i_ + word.size() >= s_.size() || s_[i_] != word[0] || s_.substr(i_, word.size()) != word ||
        s_[i_ + word.size()] != '(')
      return false;
    i_ += word.size() + 1;
    return true;
  }

  bool number(std::uint64_t& v) {
    if (!(i_ < s_.size() && is_digit(s_[i_]))) return false;
    v = 0;
    for (; i_ < s_.size() && is_digit(s_[i_]); ++i_) {
      if (v > (UINT64_MAX - 9) / 10) return false;
      v = v * 10 + static_cast<std::uint64_t>(s_[i_] - '0');
    }
    return true;
  }

  // A position: 12, <12, >12, or (12.15), which stands for the widest
  // reading (its first base as a start, its last as an end).
  bool position(std::uint64_t& v, bool as_end) {
    if (take('<') || take('>')) return number(v);
    if (take('(')) {
      std::uint64_t a = 0, b = 0;
      if (!number(a) || !take('.') || !number(b) || !take(')')) return false;
      v = as_end ? b : a;
      return true;
    }
    return number(v);
  }

  // 12..15, 12, 12.15 (one base of them: all are taken), 12^13 (between two
  // bases: none).
  bool simple(std::vector<feature_part>& out, bool keep) {
    std::uint64_t a = 0, b = 0;
    if (!position(a, false)) return false;
    bool between = false;
    if (i_ + 1 < s_.size() && s_[i_] == '.' && s_[i_ + 1] == '.') {
      i_ += 2;
      if (!position(b, true)) return false;
    } else if (take('^')) {
      if (!position(b, true)) return false;
      between = true;
    } else if (at('.') && i_ + 1 < s_.size() && is_digit(s_[i_ + 1])) {
      ++i_;
      if (!position(b, true)) return false;
    } else {
      b = a;
    }
    if (a == 0 || b < a) return between || !keep ? true : false;
    if (keep && !between) out.push_back({a, b, false});
    return true;
  }

  bool list(std::vector<feature_part>& out, int depth) {
    do {
      if (!location(out, depth + 1, nullptr)) return false;
    } while (take(','));
    return take(')');
  }

  // joined: set for a join at the top, below complement() alone.
  bool location(std::vector<feature_part>& out, int depth, bool* joined) {
    if (depth > deepest) return false;
    // Plain bases first: most locations are a range and nothing else.
    if (i_ < s_.size() && (is_digit(s_[i_]) || s_[i_] == '<' || s_[i_] == '>' || s_[i_] == '(')) return simple(out, true);
    if (take_call("complement")) {
      // What it holds, in the order of the other strand.
      const std::size_t from = out.size();
      if (!location(out, depth + 1, joined) || !take(')')) return false;
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
      for (std::size_t j = from; j < out.size(); ++j) out[j].reverse = !out[j].reverse;
      return true;
    }
    if (take_call("join")) {
      if (joined) *joined = true;
      return list(out, depth);
    }
    if (take_call("order") || take_call("bond")) return list(out, depth);
    if (take_call("gap")) {
      while (i_ < s_.size() && s_[i_] != ')') ++i_;
      return take(')');
    }
    // ACCESSION.VERSION:range lies in another record.
    std::size_t j = i_;
    while (j < s_.size() && is_word(s_[j])) ++j;
    if (j > i_ && j < s_.size() && s_[j] == ':' && !is_digit(s_[i_])) {
      i_ = j + 1;
      return simple(out, false);
    }
    return simple(out, true);
  }

  std::string_view s_;
  std::string own_;
  std::size_t i_ = 0;
};

// The bytes hold an odd count of quotes ("" inside a value is a quote, and
// counts twice).
bool odd_quotes(std::string_view text) {
  bool odd = false;
  for (const char* p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
    odd = !odd;
  return odd;
}

// The indent of a qualifier or a continued location: most table lines
// have it, so it is tested whole before counting blanks one by one.
constexpr char indent[] = "                     ";
constexpr std::size_t indent_size = sizeof indent - 1;

bool indented(std::string_view text) {
  if (text.size() <= indent_size) return false;
  std::uint64_t a, b;
  std::memcpy(&a, text.data(), 8);
  std::memcpy(&b, text.data() + 8, 8);
  constexpr std::uint64_t blanks = 0x2020202020202020ull;
  return a == blanks && b == blanks && std::memcmp(text.data() + 16, indent, indent_size - 16) == 0;
}

// A value that opens with a quote goes on past its first line unless the
// line closes it, which a closing quote does at the line's end.
// A quote at the end that no quote stands before closes the value; only
// an end of "" needs the quotes counted.
bool value_goes_on(std::string_view value) {
  if (value.empty() || value.front() != '"') return false;
  if (value.size() == 1 || value.back() != '"') return true;
  if (value[value.size() - 2] != '"') return false;
  return odd_quotes(value);
}

// The same for a whole qualifier line, without looking for its '=': a
// line that ends with a quote mostly closes its value, and only one that
// does not needs a look for an opening quote.
bool qualifier_goes_on(std::string_view text) {
  if (text.back() == '"') {
    const char before = text[text.size() - 2];  // the line holds "/" too
    if (before == '=') return true;
    if (before != '"') return false;
    const std::size_t eq = text.find('=');
    return eq != std::string_view::npos && value_goes_on(text.substr(eq + 1));
  }
  return std::memchr(text.data(), '"', text.size()) != nullptr;
}

// A continued value closes on this line: it ends with its closing quote.
bool value_closes(std::string_view text) {
  if (text.empty() || text.back() != '"') return false;
  if (text.size() == 1 || text[text.size() - 2] != '"') return true;
  return odd_quotes(text);
}

std::string_view trim_end(std::string_view t) {
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

// A quoted value without its quotes, "" read as one quote, put at the end
// of out.
void append_unquoted(std::string& out, std::string_view v) {
  if (v.size() >= 1 && v.front() == '"') v.remove_prefix(1);
  if (!v.empty() && v.back() == '"') v.remove_suffix(1);
  if (!std::memchr(v.data(), '"', v.size())) {
    out.append(v);
    return;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += v[i];
    if (v[i] == '"' && i + 1 < v.size() && v[i + 1] == '"') ++i;
  }
}

}  // namespace

bool genbank_feature_type(std::string_view key, feature_type& type) {
  for (int t = 0; t < feature_type_count; ++t)
    if (key == feature_type_names[t]) {
      type = static_cast<feature_type>(t);
      return true;
    }
  return false;
}

namespace {

constexpr std::uint64_t byte_ones = 0x0101010101010101ull;

// The top bit of each byte of w that is no digit: a byte less '0' that is
// 10 or more, or has its top bit, is none. Adding 0x76 sets the top bit
// of the first kind; the carry it may pass on goes to the next byte only
// (a later one in the text), and may mark a digit there as none too.
std::uint64_t no_digit_bytes(std::uint64_t w) {
  const std::uint64_t t = w ^ (byte_ones * '0');
  return ((t + byte_ones * 0x76) | t) & (byte_ones * 0x80);
}

// How many of the eight bytes of w (in the order of the text) are digits
// before the first that is not: no carry reaches that one.
unsigned leading_digits(std::uint64_t w) {
  const std::uint64_t no_digit = no_digit_bytes(w);
  return no_digit == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(no_digit)) / 8;
}

// The number that the last count (1 to 8) bytes of w make, all digits:
// the bytes before them dropped, and the digits added up in pairs, in
// fours and in eights by three multiplications.
std::uint64_t top_digits_value(std::uint64_t w, unsigned count) {
  w &= ~std::uint64_t{0} << (8 * (8 - count));
  w = (w & (byte_ones * 0x0f)) * 2561 >> 8;
  w = (w & 0x00ff00ff00ff00ffull) * 6553601 >> 16;
  return (w & 0x0000ffff0000ffffull) * 42949672960001 >> 32;
}

// Digits at p, at most 18 of them (no overflow to test); false when there
// are none or more. The first eight are read at once where eight bytes
// can be read (up to readable, which is end or past it).
bool short_number(const char*& p, const char* end, const char* readable, std::uint64_t& v) {
  const char* const start = p;
  const char* const most = end - start > 18 ? start + 18 : end;
  std::uint64_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (readable - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const unsigned count = std::min(leading_digits(w), static_cast<unsigned>(std::min<std::ptrdiff_t>(end - p, 8)));
      if (count == 0) return false;
      n = top_digits_value(w << (8 * (8 - count)), count);
      p += count;
    }
  }
  for (unsigned d; p != most && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) n = n * 10 + d;
  if (p == start || (p != end && is_digit(*p))) return false;
  v = n;
  return true;
}

// [p, end) is a number of at most 18 digits. Up to eight of them are read
// at once from the eight bytes that end at end, where the text (from
// begin) holds eight.
bool number_to_end(const char* begin, const char* p, const char* end, std::uint64_t& v) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::ptrdiff_t count = end - p;
    if (count >= 1 && count <= 8 && end - begin >= 8) {
      std::uint64_t w;
      std::memcpy(&w, end - 8, 8);
      // A carry may mark a digit after a byte that is no digit as none:
      // such a location is left to the parser, never read wrong.
      const std::uint64_t no_digit = no_digit_bytes(w);
      const unsigned digits = no_digit == 0 ? 8 : static_cast<unsigned>(__builtin_clzll(no_digit)) / 8;
      if (digits < static_cast<unsigned>(count)) return false;
      v = top_digits_value(w, static_cast<unsigned>(count));
      return true;
    }
  }
  return short_number(p, end, end, v) && p == end;
}

// Nearly every location of a table is a..b or complement(a..b): read
// straight off the text. Anything else (and a..b that the parser refuses,
// such as b before a) is left to the parser.
bool plain_range(std::string_view text, feature_part& part) {
  constexpr std::string_view complement = "complement(";
  const char* p = text.data();
  const char* const readable = p + text.size();
  const char* end = readable;
  bool reverse = false;
  if (text.size() > complement.size() && text.starts_with(complement)) {
    if (end[-1] != ')') return false;
    reverse = true;
    p += complement.size();
    --end;
  }
  std::uint64_t a = 0, b = 0;
  if (!short_number(p, end, readable, a) || end - p < 2 || p[0] != '.' || p[1] != '.') return false;
  if (!number_to_end(text.data(), p + 2, end, b) || a == 0 || b < a) return false;
  part = {a, b, reverse};
  return true;
}

}  // namespace

bool parse_location(std::string_view text, std::vector<feature_part>& parts, bool& joined) {
  feature_part part;
  if (plain_range(text, part)) {
    joined = false;
    parts.push_back(part);
    return true;
  }
  return location_parser(text).parse(parts, joined);
}

void feature_gaps(std::span<const feature_part> parts, bool joined, std::vector<feature_part>& gaps) {
  if (!joined) return;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const feature_part& p = parts[i - 1];
    const feature_part& q = parts[i];
    if (p.reverse != q.reverse) continue;
    if (!p.reverse && p.last + 1 < q.first) gaps.push_back({p.last + 1, q.first - 1, false});
    if (p.reverse && q.last + 1 < p.first) gaps.push_back({q.last + 1, p.first - 1, true});
  }
}

void feature_list::add(feature_type type, bool joined, std::span<const feature_part> item_parts, std::string_view name) {
  if (!room_for(item_parts.size(), name.size())) return;
  items.push_back({static_cast<std::uint32_t>(parts.size()), static_cast<std::uint32_t>(item_parts.size()),
                   static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()), type, joined});
  parts.insert(parts.end(), item_parts.begin(), item_parts.end());
  names.append(name);
}

void feature_list::clear() {
  items.clear();
  parts.clear();
  names.clear();
}

void feature_table_reader::clear() {
  list_.clear();
  mid_line_ = false;
  wanted_ = false;
  state_ = state::none;
  value_ = nullptr;
}

void feature_table_reader::expect_bases(long bases) {
  // A bacterium has a gene and its CDS in about every thousand bases; a
  // feature in every 256 leaves room to spare, which costs address space
  // alone.
  constexpr long bases_per_feature = 256;
  constexpr long most_expected = 1L << 20;
  const auto n = static_cast<std::size_t>(std::clamp(bases / bases_per_feature, 0L, most_expected));
  try {
    list_.items.reserve(n);
    list_.parts.reserve(n);
    list_.names.reserve(8 * n);
  } catch (const std::bad_alloc&) {
    // Only a hint: the vectors grow as they must.
  }
}

// The entry's parts go straight to the end of the list's parts, and its
// name to the end of the names; a location that does not parse, or a
// feature past the most a list holds, takes back what it put there.
void feature_table_reader::end_entry() {
  if (wanted_) {
    const std::size_t first_part = list_.parts.size(), name_at = list_.names.size();
    bool joined = false, kept = false;
    if (parse_location(location_, list_.parts, joined) && list_.parts.size() > first_part) {
      append_unquoted(list_.names, !gene_.empty() ? gene_ : locus_tag_);
      kept = list_.room_for(0, 0);  // its parts and name counted in already
      if (kept)
        list_.items.push_back({static_cast<std::uint32_t>(first_part),
                               static_cast<std::uint32_t>(list_.parts.size() - first_part),
                               static_cast<std::uint32_t>(name_at), static_cast<std::uint32_t>(list_.names.size() - name_at),
                               type_, joined});
    }
    if (!kept) {
      list_.parts.resize(first_part);
      list_.names.resize(name_at);
    }
  }
  wanted_ = false;
  state_ = state::none;
  value_ = nullptr;
}

void feature_table_reader::start_entry(std::string_view key, std::string_view rest) {
  end_entry();
  wanted_ = genbank_feature_type(key, type_);
  if (!wanted_) {
    state_ = state::skip;
    return;
  }
  location_.assign(rest);
  gene_.clear();
  locus_tag_.clear();
  state_ = state::location;
}

// The first /gene of the entry, or its first /locus_tag while it has no
// /gene (which names the feature whatever follows), kept: the string its
// value went to. Null for any other qualifier.
std::string* feature_table_reader::kept_value(std::string_view text) {
  constexpr std::string_view gene = "/gene=", locus_tag = "/locus_tag=";
  std::string* to = nullptr;
  std::size_t value_at = 0;
  if (text.size() >= gene.size() && std::memcmp(text.data(), gene.data(), gene.size()) == 0) {
    if (gene_.empty()) to = &gene_;
    value_at = gene.size();
  } else if (text.size() >= locus_tag.size() && std::memcmp(text.data(), locus_tag.data(), locus_tag.size()) == 0) {
    if (gene_.empty() && locus_tag_.empty()) to = &locus_tag_;
    value_at = locus_tag.size();
  }
  if (to) to->assign(text.substr(value_at));
  return to;
}

// /name=value or /name. Only /gene and /locus_tag are kept; of the others
// only whether their value goes on past the line matters.
void feature_table_reader::qualifier(std::string_view text) {
  value_ = wanted_ ? kept_value(text) : nullptr;
  value_open_ = qualifier_goes_on(text);
  state_ = value_open_ ? state::value : state::skip;
}

void feature_table_reader::go_on(std::string_view text) {
  if (state_ == state::location) {
    location_.append(text);
    return;
  }
  if (state_ != state::value) return;
  if (value_) {
    if (!mid_line_) *value_ += ' ';
    value_->append(text);
  }
  if (value_closes(text)) {
    value_open_ = false;
    state_ = state::skip;
  }
}

void feature_table_reader::any_line(std::string_view piece) {
  // Most lines that come here open an entry; the two kinds of whole line
  // exclude each other, so the order of the tests is free.
  if (!whole_entry_line(piece) && !whole_indented_line(piece)) plain_line(piece);
}

// Most lines are whole, indented as a qualifier or a continued location
// or value is, and end in a byte that is no blank: they go straight to
// the state they belong to.
bool feature_table_reader::whole_indented_line(std::string_view piece) {
  if (mid_line_ || piece.size() <= indent_size + 1 || piece.back() != '\n' || !indented(piece) ||
      piece[indent_size] == ' ' || is_space(piece[piece.size() - 2]))
    return false;
  const std::string_view text = piece.substr(indent_size, piece.size() - indent_size - 1);
  switch (state_) {
    case state::value: go_on(text); return true;
    case state::none: return true;
    case state::skip:
    case state::location:
      if (text.front() == '/') qualifier(text);
      else if (state_ == state::location) go_on(text);
      return true;
  }
  return true;
}

// A whole line that opens an entry: its key at the sixth byte, then its
// location (unless a quoted value is open, which takes the line in).
bool feature_table_reader::whole_entry_line(std::string_view piece) {
  constexpr std::string_view key_indent = "     ";
  if (mid_line_ || state_ == state::value || piece.size() <= key_indent.size() + 1 || piece.back() != '\n' ||
      static_cast<unsigned char>(piece[key_indent.size()]) <= ' ' || !piece.starts_with(key_indent))
    return false;
  const char* key = piece.data() + key_indent.size();
  const char* end = piece.data() + piece.size() - 1;
  while (is_space(end[-1])) --end;  // stops at the key
  const char* key_end = key;
  while (key_end != end && !is_space(*key_end)) ++key_end;
  // Mostly the location stands at the column of a qualifier.
  const char* rest = piece.data() + indent_size;
  if (!(key_end <= rest && rest < end && *rest != ' ' &&
        std::memcmp(key_end, indent, static_cast<std::size_t>(rest - key_end)) == 0)) {
    rest = key_end;
    while (rest != end && is_space(*rest)) ++rest;
  }
  start_entry({key, static_cast<std::size_t>(key_end - key)}, {rest, static_cast<std::size_t>(end - rest)});
  return true;
}

void feature_table_reader::plain_line(std::string_view piece) {
  const bool continued = mid_line_;
  mid_line_ = piece.empty() || piece.back() != '\n';
  std::string_view text = trim_end(piece);
  if (continued) {
    // The rest of a line cut into pieces: as it stands, blanks and all.
    if (piece.back() == '\n') piece.remove_suffix(1);
    const bool cut = mid_line_;
    mid_line_ = true;  // no blank put between pieces
    go_on(piece);
    mid_line_ = cut;
    return;
  }
  std::size_t lead = 0;
  if (indented(text)) lead = indent_size;
  while (lead < text.size() && text[lead] == ' ') ++lead;
  if (lead == text.size()) return;
  text.remove_prefix(lead);
  if (lead == 0) {  // no table line: the table is over
    end_entry();
    return;
  }
  if (state_ == state::value) {
    go_on(text);
    return;
  }
  // A continued value of a qualifier not kept (a /translation, most of
  // the table's bytes).
  if (state_ == state::skip && lead >= indent_size && text.front() != '/') return;
  if (lead == 5) {
    std::size_t k = 0;
    while (k < text.size() && !is_space(text[k])) ++k;
    std::string_view rest = text.substr(k);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    start_entry(text.substr(0, k), rest);
    return;
  }
  if (text.front() == '/') {
    if (state_ != state::none) qualifier(text);
    return;
  }
  go_on(text);
}

const feature_list& feature_table_reader::finish() {
  end_entry();
  return list_;
}
