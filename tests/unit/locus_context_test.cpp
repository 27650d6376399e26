// The pieces behind --features, --annotation and --stats: the INSDC
// location grammar, the GenBank table reader, the lookup of a locus among
// features, motif classes and the count of a, c, g, t.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "feature_table.h"
#include "locus_context.h"
#include "stats_table.h"
#include "support/feature_text.h"

namespace {

using support::list_text;
using support::parts_text;

// parts is the wanted list as parts_text writes it, each part as first..last with + or - for its
// strand, blanks between them. It is compared only when ok is true.
struct location_case {
  const char* text;
  bool ok;
  const char* parts;
  bool joined;
};

// Parts come in the order of the feature's own strand, so complement(join(1..10,20..30)) gives
// 20..30 before 1..10, the same as a join of two complements. The marks < and > are dropped, and
// (23.45) stands for its outer base: 23 at the start of a range, while (600.650) at the end gives
// 650. A part in another record, a site between bases and a gap() leave no part, yet the location
// still counts as read. A join sets joined even when one local part remains; an order alone does
// not.
TEST(Location, InsdcGrammar) {
  const location_case cases[] = {
      {"467", true, "467..467+", false},
      {"340..565", true, "340..565+", false},
      {"<345..500", true, "345..500+", false},
      {"<1..>888", true, "1..888+", false},
      {"(23.45)..600", true, "23..600+", false},
      {"1..(600.650)", true, "1..650+", false},
      {"102.110", true, "102..110+", false},
      {"123^124", true, "", false},
      {"complement(34..126)", true, "34..126-", false},
      {"complement(join(1..10,20..30))", true, "20..30- 1..10-", true},
      {"join(complement(20..30),complement(1..10))", true, "20..30- 1..10-", true},
      {"complement(complement(5..9))", true, "5..9+", false},
      {"join(1..10,J00194.1:100..202)", true, "1..10+", true},
      {"J00194.1:100..202", true, "", false},
      {"order(1..5,8..9)", true, "1..5+ 8..9+", false},
      {"join(12..78,\n                     134..202)", true, "12..78+ 134..202+", true},
      {"join(1..10,gap(5),20..30)", true, "1..10+ 20..30+", true},
      {"join(order(1..2,4..5),7..9)", true, "1..2+ 4..5+ 7..9+", true},
      {"join(1..10", false, "", false},
      {"1..x", false, "", false},
      {"", false, "", false},
      {"9..5", false, "", false},
      {"0..5", false, "", false},
      {"join(1..2))", false, "", false},
      {"complement(1..2", false, "", false},
      {"99999999999999999999..1", false, "", false},
      // Numbers of every length up to 19 digits, read eight digits at a time or byte by byte.
      {"12345678..87654321", true, "12345678..87654321+", false},
      {"complement(123456789..1234567890)", true, "123456789..1234567890-", false},
      {"000000012..13", true, "12..13+", false},
      {"5..0000000000000000007", true, "5..7+", false},
      {"123456789012345678..123456789012345679", true, "123456789012345678..123456789012345679+", false},
      {"1234567890123456789..9234567890123456789", true, "1234567890123456789..9234567890123456789+", false},
      {"1..2a", false, "", false},
      {"12345678..1234567a", false, "", false},
  };
  for (const location_case& c : cases) {
    std::vector<feature_part> parts;
    bool joined = false;
    EXPECT_EQ(parse_location(c.text, parts, joined), c.ok) << c.text;
    if (!c.ok) {
      // A refusal must also take back the parts read before the fault: join(1..2)) goes wrong only
      // at its last byte, after 1..2 was read.
      EXPECT_TRUE(parts.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(parts_text(parts), c.parts) << c.text;
    EXPECT_EQ(joined, c.joined) << c.text;
  }
}

// The text is balanced and would be valid at a small depth, so only the limit on nesting can
// refuse it. A parser that called itself once for each of the 100000 levels without a limit could
// run out of stack.
TEST(Location, NestingTooDeepIsRefusedNotTakenDownTheStack) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "complement(";
  deep += "1..2";
  for (int i = 0; i < 100000; ++i) deep += ")";
  std::vector<feature_part> parts;
  bool joined = false;
  EXPECT_FALSE(parse_location(deep, parts, joined));
}

// A gap runs from one past the lower part to one before the higher: 1..10 and 20..30 leave 11..19.
// On the reverse strand the parts arrive as 20..30 then 1..10 and must give the same gap. A
// forward join whose positions drop, such as 4000..5000 then 1..200, gives none.
TEST(Location, GapsLieBetweenPartsInTheirStrandsDirection) {
  struct gap_case {
    const char* location;
    const char* gaps;
  };
  const gap_case cases[] = {
      {"join(1..10,20..30,40..50)", "11..19+ 31..39+"},
      {"complement(join(1..10,20..30))", "11..19+"},
      {"join(4000..5000,1..200)", ""},               // across the origin
      {"join(1..10,complement(20..30))", ""},        // strands differ
      {"join(1..10,11..20)", ""},                    // no base between
      {"order(1..10,20..30)", ""},                   // no join
  };
  for (const gap_case& c : cases) {
    std::vector<feature_part> parts;
    bool joined = false;
    ASSERT_TRUE(parse_location(c.location, parts, joined)) << c.location;
    std::vector<feature_part> gaps;
    feature_gaps(parts, joined, gaps);
    // Only the positions are compared. With the strand cleared, parts_text writes + for each gap,
    // so the complement case can be written 11..19+ like the others.
    for (feature_part& g : gaps) g.reverse = false;
    EXPECT_EQ(parts_text(gaps), c.gaps) << c.location;
  }
}

// Feeds one record's lines to a new reader, clear() first and finish() last. The list is returned
// by value, so it outlives the local reader.
feature_list read_table(const std::vector<std::string>& lines) {
  feature_table_reader reader;
  reader.clear();
  for (const std::string& l : lines) reader.line(l);
  return reader.finish();
}

// Six of the entries test what is left out or joined up: source and misc_feature are kinds not
// kept, the tRNA falls with its bad location, and the gene and CDS locations each run over two
// lines. The second line of the /note value looks like a /gene qualifier but lies inside open
// quotes, and its doubled quotes do not close the value, so the CDS must take its name from the
// /locus_tag that follows.
TEST(FeatureTable, KindsLocationsAndNames) {
  const feature_list list = read_table({
      "     source          1..1000\n",
      "                     /organism=\"x\"\n",
      "     gene            complement(<10..\n",
      "                     >200)\n",
      "                     /locus_tag=\"T1\"\n",
      "                     /gene=\"abc\"\n",
      "     CDS             join(10..50,\n",
      "                     90..200)\n",
      "                     /note=\"a note whose second line\n",
      "                     /gene=\"wrong\" is part of it, \"\"quoted\"\"\"\n",
      "                     /locus_tag=\"T2\"\n",
      "     misc_feature    300..400\n",
      "                     /gene=\"not kept\"\n",
      "     tRNA            bad..location\n",
      "                     /gene=\"dropped\"\n",
      "     5'UTR           10..20\n",
  });
  // An assertion and not an expectation, because the lines below index items 0 to 2.
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].type, feature_type::gene);
  EXPECT_EQ(parts_text(list.parts_of(list.items[0])), "10..200-");
  EXPECT_EQ(list.name_of(list.items[0]), "abc");  // /gene before /locus_tag
  EXPECT_EQ(list.items[1].type, feature_type::CDS);
  EXPECT_TRUE(list.items[1].joined);
  EXPECT_EQ(parts_text(list.parts_of(list.items[1])), "10..50+ 90..200+");
  EXPECT_EQ(list.name_of(list.items[1]), "T2");
  EXPECT_EQ(list.items[2].type, feature_type::utr5);
  // The 5'UTR has no qualifier. An empty name shows that "dropped", read after the refused tRNA
  // location, does not pass to the next feature kept.
  EXPECT_EQ(list.name_of(list.items[2]), "");
}

// A piece without a newline at its end means that the next piece goes on with the same line. So
// "20..30)" belongs to the location although it starts in the first column, where neither a key
// nor a qualifier stands, and "long" and "name" join with no blank between them.
TEST(FeatureTable, LinesInPiecesAreReadWhole) {
  // A reader hands out lines of at most 255 bytes: the rest comes as the next piece.
  const feature_list list = read_table({
      "     CDS             join(1..10,",
      "20..30)\n",
      "                     /gene=\"long",
      "name\"\n",
  });
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(parts_text(list.parts_of(list.items[0])), "1..10+ 20..30+");
  EXPECT_EQ(list.name_of(list.items[0]), "longname");
}

// A random table of every kind of line a table has, and of the ways they
// go wrong: keys kept and not, locations on one line or more, qualifiers
// kept and not, values quoted, "" inside, on many lines, unquoted, lines
// with blanks at their end or another indent, and lines cut into pieces
// as a reader of bounded lines hands them out.
std::vector<std::string> random_table(std::mt19937& rng) {
  auto any = [&](std::initializer_list<const char*> xs) { return std::string(xs.begin()[rng() % xs.size()]); };
  const std::string qualifier_indent(21, ' ');
  std::vector<std::string> lines;
  for (int e = 0, n = static_cast<int>(rng() % 12); e < n; ++e) {
    std::string key = any({"gene", "CDS", "mRNA", "5'UTR", "tRNA", "misc_feature", "source", "genes"});
    // Five blanks and a key padded to 16 put the location after 21 bytes, the same indent as
    // qualifier_indent. The longest key here has 12 letters, so a blank always parts key and
    // location.
    key.resize(std::max<std::size_t>(key.size(), 16), ' ');
    std::string location = any({"10..200", "complement(5..60)", "join(1..10,", "complement(join(8..9,", "<3..>40",
                                "7", "9..5", "12345678..123456789", "J00194.1:1..9", "1..x", "order(4..5,6..7)"});
    lines.push_back("     " + key + location + (rng() % 8 == 0 ? "  \n" : "\n"));
    // Only the two locations left open end in a comma. "20..30)" completes join(1..10, and
    // "20..30))" completes complement(join(8..9, while the other pairings give a location that
    // must be refused.
    if (location.back() == ',') lines.push_back(qualifier_indent + any({"20..30))", "20..30)", "x)"}) + "\n");
    for (int q = 0, m = static_cast<int>(rng() % 6); q < m; ++q) {
      const std::string name = any({"/gene=", "/locus_tag=", "/gene_synonym=", "/note=", "/translation=", "/g=", "/l="});
      const std::string value = any({"\"abc\"", "\"\"", "\"a\"\"b\"", "\"x \"\"y\"\"\"", "1", "\"open", "\"", "\"\"\""});
      // One qualifier in ten gets 6 to 25 blanks instead of 21, so both ways of reading must agree
      // on lines that are off the usual column.
      const std::string indent = rng() % 10 == 0 ? std::string(6 + rng() % 20, ' ') : qualifier_indent;
      lines.push_back(indent + (rng() % 10 == 0 ? "/pseudo" : name + value) + (rng() % 10 == 0 ? " \n" : "\n"));
      // A value left open gets one to three more lines. Some of them close it and some do not, so
      // it may run on into the next qualifier or feature. The test looks at value even when
      // "/pseudo" was written in its place, so such lines also turn up with no open value before
      // them.
      if (value == "\"open" || value == "\"")
        for (int c = 0, k = static_cast<int>(rng() % 3); c <= k; ++c)
          lines.push_back(qualifier_indent + any({"more", "end\"", "/gene=\"in a value\"", "  x", "a\"\"", "b\"\"\""}) + "\n");
    }
  }
  std::vector<std::string> pieces;
  for (const std::string& l : lines) {
    // A line of one byte could not be cut in two, and the remainder below would divide by zero.
    // The cut lies between 1 and size - 1, so neither piece is empty.
    if (rng() % 8 != 0 || l.size() < 2) {
      pieces.push_back(l);
      continue;
    }
    const std::size_t cut = 1 + rng() % (l.size() - 1);
    pieces.push_back(l.substr(0, cut));
    pieces.push_back(l.substr(cut));
  }
  return pieces;
}

// Gives the same pieces to line() and to plain_line(), in two separate readers, and compares the
// finished lists as text. plain_line() is the reference: a shortcut in line() may change the speed
// but not a feature, part or name. On a mismatch the whole table is printed.
TEST(FeatureTable, ShortcutsKeepWhatTheLongWayKeeps) {
  std::mt19937 rng(2016);
  std::size_t kept = 0, named = 0;
  for (int t = 0; t < 3000; ++t) {
    const std::vector<std::string> lines = random_table(rng);
    feature_table_reader quick, plain;
    quick.clear();
    plain.clear();
    std::string text;
    for (const std::string& l : lines) {
      quick.line(l);
      plain.plain_line(l);
      text += l;
    }
    const feature_list& want = plain.finish();
    ASSERT_EQ(list_text(quick.finish()), list_text(want)) << text;
    kept += want.items.size();
    for (const feature& f : want.items) named += f.name_size != 0;
  }
  // The tables are no empty ones: most features are kept, many named.
  EXPECT_GT(kept, 3000u);
  // Without these floors the comparison could pass on lists that are nearly all empty or unnamed,
  // and would then say little about parts and names.
  EXPECT_GT(named, 1000u);
}

TEST(FeatureTable, ClearForgetsTheLastRecord) {
  feature_table_reader reader;
  reader.clear();
  reader.line("     gene            1..10\n");
  // The gene is the last line given, with nothing after it to show that it is complete, so
  // finish() itself has to add the feature still open.
  EXPECT_EQ(reader.finish().items.size(), 1u);
  reader.clear();
  EXPECT_EQ(reader.finish().items.size(), 0u);
}

// Writes a placement as its types, comma separated, then a blank and the name, or a dot when there
// is none. "intergenic" stands for no type at all. start and end are 0-based with end exclusive,
// while locations count from 1: place(99, 100) asks about base 100 alone.
std::string placed(const feature_index& index, std::uint64_t start, std::uint64_t end) {
  const feature_index::placement p = index.place(start, end);
  return support::placement_text(p.types, p.intron, p.gene);
}

TEST(FeatureIndex, PlacesLociAmongFeatures) {
  feature_list list;
  // An ASSERT inside a lambda returns from the lambda only. A location that fails to parse is
  // reported, but the test goes on with a list that lacks that feature.
  auto add = [&](feature_type t, const char* loc, const char* name) {
    std::vector<feature_part> parts;
    bool joined = false;
    ASSERT_TRUE(parse_location(loc, parts, joined));
    list.add(t, joined, parts, name);
  };
  add(feature_type::exon, "100..200", "");
  // m1 is added before g1, and m1 is the name shown where both cover a locus, although g1 starts
  // earlier. The exon added first has no name and is passed over. The types, in contrast, are
  // written in a fixed order, gene before mRNA before exon, whatever the order of adding.
  add(feature_type::mRNA, "join(100..200,5000..5100,9000..9100)", "m1");
  add(feature_type::gene, "50..20000", "g1");
  add(feature_type::rRNA, "30000..30010", "");
  feature_index index(list);
  // 0-based, end exclusive, as the rows are.
  EXPECT_EQ(placed(index, 99, 100), "gene,mRNA,exon m1");  // base 100: m1 is the first named
  EXPECT_EQ(placed(index, 200, 210), "gene,intron g1");    // bases 201..210
  EXPECT_EQ(placed(index, 195, 205), "gene,mRNA,exon m1"); // reaches into a part: no intron
  EXPECT_EQ(placed(index, 4090, 4110), "gene,intron g1");  // across a bin's border
  EXPECT_EQ(placed(index, 8990, 9010), "gene,mRNA m1");
  EXPECT_EQ(placed(index, 9100, 9110), "gene g1");         // past the last part: no intron
  // This is base 30000, the first of the rRNA. The next check starts at base 30011, one past its
  // last, so the two together pin both edges.
  EXPECT_EQ(placed(index, 29999, 30000), "rRNA .");
  EXPECT_EQ(placed(index, 30010, 30020), "intergenic .");
  EXPECT_EQ(placed(index, 1, 40), "intergenic .");
  EXPECT_EQ(placed(index, 1u << 30, (1u << 30) + 8), "intergenic .");  // beyond every feature
}

// Bases 30 to 35 lie in the gap 11..99 of twenty features and inside the part 1..40 of the last
// one, so the answer holds both CDS and intron. Bases 50 to 55 lie in the gaps of all 21: intron
// is written once, and the name stays a dot, because a feature gives its name through its parts
// and not through its gaps.
TEST(FeatureIndex, ManyJoinedFeaturesAroundOneLocus) {
  feature_list list;
  const feature_part two[] = {{1, 10, false}, {100, 110, false}};
  for (int i = 0; i < 20; ++i) list.add(feature_type::CDS, true, two, "");
  const feature_part wider[] = {{1, 40, false}, {100, 110, false}};
  list.add(feature_type::CDS, true, wider, "x");
  feature_index index(list);
  EXPECT_EQ(placed(index, 29, 35), "CDS,intron x");
  EXPECT_EQ(placed(index, 49, 55), "intron .");
}

TEST(FeatureIndex, ReachesNoFurtherThanTheRecord) {
  // A location that names bases far past the record's end (a table's
  // typo) holds the record's bases from its first one on, and costs no
  // bins past the end.
  feature_list list;
  const feature_part far[] = {{5000, 999999999999999999ull, false}};
  const feature_part near[] = {{10, 20, false}};
  // This part begins after the last base of the record, so it must add nothing: neither gene nor
  // the name "past" may show up in the answers below.
  const feature_part past[] = {{888888888888ull, 999999999999ull, true}};
  list.add(feature_type::ncRNA, false, far, "far");
  list.add(feature_type::tRNA, false, near, "near");
  list.add(feature_type::gene, false, past, "past");
  const feature_index index(list, 9000);
  EXPECT_EQ(placed(index, 4990, 5010), "ncRNA far");
  // The last ten bases of the 9000: the part that reaches too far is cut at the record's end, not
  // dropped.
  EXPECT_EQ(placed(index, 8990, 9000), "ncRNA far");
  EXPECT_EQ(placed(index, 12, 14), "tRNA near");
  EXPECT_EQ(placed(index, 30, 40), "intergenic .");
}

// The class is the first in alphabetical order among all rotations of the motif and of its reverse
// complement. For "cat" these are cat, atc, tca and atg, tga, gat, so the class is "atc".
TEST(MotifClass, RotationsAndReverseComplement) {
  const std::pair<const char*, const char*> cases[] = {
      {"ac", "ac"}, {"ca", "ac"}, {"gt", "ac"}, {"tg", "ac"}, {"at", "at"}, {"ta", "at"}, {"a", "a"},
      {"t", "a"},   {"cg", "cg"}, {"gc", "cg"}, {"aat", "aat"}, {"tta", "aat"}, {"cat", "atc"},
      {"atg", "atc"}, {"agat", "agat"}, {"atct", "agat"}, {"tctatc", "agagat"}, {"gggggc", "cccccg"},
  };
  for (auto [motif, cls] : cases) EXPECT_EQ(motif_class(motif, static_cast<int>(std::strlen(motif))), cls) << motif;
}

// Goes through all 5460 motifs of one to six bases. Comparing each with its rotation by one is
// enough, since the rotated motif is itself tested in its turn, and the steps chain up to every
// rotation.
TEST(MotifClass, OneClassForEveryRotationAndStrand) {
  const char* letters = "acgt";
  for (int k = 1; k <= 6; ++k)
    for (int code = 0; code < (1 << (2 * k)); ++code) {
      std::string m(static_cast<std::size_t>(k), 'a');
      // code is read as a number in base 4, lowest digit first: for k = 2, code 6 gives digits 2
      // and 1, the motif "gc".
      for (int i = 0, c = code; i < k; ++i, c /= 4) m[static_cast<std::size_t>(i)] = letters[c % 4];
      const std::string cls = motif_class(m.data(), k);
      std::string rc(m.rbegin(), m.rend());
      for (char& c : rc) c = c == 'a' ? 't' : c == 'c' ? 'g' : c == 'g' ? 'c' : 'a';
      ASSERT_EQ(motif_class(rc.data(), k), cls) << m;
      const std::string rot = m.substr(1) + m[0];
      ASSERT_EQ(motif_class(rot.data(), k), cls) << m;
      // All members of a class share cls, and each is compared here as m, so the class name cannot
      // come after the smallest of them.
      ASSERT_LE(cls, m) << m;
    }
}

TEST(CountAcgt, EveryByteAtEveryPlace) {
  std::mt19937 rng(16);
  // The lengths stand at 8, 32 and 64 and one to either side, where a count made in blocks passes
  // to its leftover bytes. Zero checks the empty text.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 63u, 64u, 65u, 1000u, 100000u}) {
    std::string s(n, 'a');
    // Half of the bytes come from the letters, among them n and capitals, which must not be
    // counted; the other half may be any value, including those that are negative as a char.
    for (char& c : s) c = static_cast<char>(rng() % 2 ? "acgtnACGT"[rng() % 9] : static_cast<char>(rng() % 256));
    std::uint64_t want = 0;
    for (char c : s) want += c == 'a' || c == 'c' || c == 'g' || c == 't';
    EXPECT_EQ(count_acgt(s), want) << n;
    EXPECT_EQ(count_acgt_portable(s), want) << n;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(count_acgt(all + all), 8u);
  EXPECT_EQ(count_acgt_portable(all + all), 8u);
}

}  // namespace

namespace {

TEST(StatsTable, EachLocusCountsInItsMotifsClass) {
  std::mt19937 rng(6);
  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char path[] = "/tmp/kalmot_stats_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::vector<std::string> motifs;
  {
    stats_table table(path);
    // Five bases, of which n is not one of a, c, g, t: hence the 5 and 4 in each expected row.
    const record r{"r", "acgtn"};
    table.begin_record(r);
    for (int i = 0; i < 600; ++i) {
      const int k = 1 + i % 6;
      std::string m;
      for (int j = 0; j < k; ++j) m += "acgt"[rng() % 4];
      motifs.push_back(m);
    }
    // And every motif of every length once, so that each class's entry is met.
    for (int k = 1; k <= 6; ++k)
      for (int code = 0; code < 1 << (2 * k); ++code) {
        std::string m;
        // Two bits a base, highest first: for k = 2, code 6 is binary 01 10 and gives "cg".
        for (int j = k - 1; j >= 0; --j) m += "acgt"[(code >> (2 * j)) & 3];
        motifs.push_back(m);
      }
    // Half of them through a piece's tally, as the workers count them.
    const std::unique_ptr<locus_tally> piece = table.piece_tally();
    // Motifs with an odd index go to the piece and the others straight to the table, so most
    // classes get counts from both sides. The 3 is the number of copies, which makes a locus cover
    // three times its motif's length.
    for (std::size_t i = 0; i < motifs.size(); ++i)
      (i % 2 ? *piece : static_cast<locus_tally&>(table)).locus(static_cast<int>(motifs[i].size()), motifs[i].data(), 3);
    // The piece has to be merged while the record is still open, since end_record() closes the
    // counts that its rows are made from.
    table.merge(*piece);
    table.end_record();
    ASSERT_TRUE(table.finish());
  }
  // The map sorts by motif length and then by class name, and the rows are expected in that order.
  std::map<std::pair<int, std::string>, int> want;
  for (const std::string& m : motifs) ++want[{static_cast<int>(m.size()), motif_class(m.data(), static_cast<int>(m.size()))}];
  std::string expected = "record\tbases\tacgt\tclass\tk\tloci\tbases_in_loci\n", total;
  for (const auto& [key, n] : want)
    expected += "r\t5\t4\t" + key.second + "\t" + std::to_string(key.first) + "\t" + std::to_string(n) + "\t" +
                std::to_string(3 * n * key.first) + "\n";
  std::size_t bases = 0;
  for (const std::string& m : motifs) bases += 3 * m.size();
  const std::string loci = std::to_string(motifs.size());
  expected += "r\t5\t4\tall\t.\t" + loci + "\t" + std::to_string(bases) + "\n";
  // The rows marked * sum over all records. With a single record they repeat its figures, so the
  // same map serves for both.
  for (const auto& [key, n] : want)
    expected += "*\t5\t4\t" + key.second + "\t" + std::to_string(key.first) + "\t" + std::to_string(n) + "\t" +
                std::to_string(3 * n * key.first) + "\n";
  expected += "*\t5\t4\tall\t.\t" + loci + "\t" + std::to_string(bases) + "\n";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  EXPECT_EQ(text.str(), expected);
}

}  // namespace

namespace {

// Random text made of the grammar's own bytes, and table lines made of it:
// whatever comes, the readers answer without reading out of bounds, and a
// location read has parts in order within each (first <= last).
TEST(Location, RandomTextIsReadOrRefusedSafely) {
  std::mt19937 rng(1616);
  const std::string bytes = "0123456789..,,()<>^:joincomplementorderbondgapJ01.1 \n\"/=";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const std::size_t n = rng() % 40;
    for (std::size_t j = 0; j < n; ++j) text += bytes[rng() % bytes.size()];
    std::vector<feature_part> parts;
    bool joined = false;
    // A refusal is a good answer to random text. What is checked is that any location accepted has
    // its parts the right way round.
    if (!parse_location(text, parts, joined)) continue;
    for (const feature_part& p : parts) {
      ASSERT_LE(p.first, p.last) << text;
    }
  }
  feature_table_reader reader;
  reader.clear();
  for (int i = 0; i < 20000; ++i) {
    // Five blanks put the text where a feature's key stands, 21 where a location goes on or a
    // qualifier begins. One line in four gets no newline, so the next one is taken as the rest of
    // it.
    std::string line(rng() % 8 == 0 ? 5 : 21, ' ');
    const std::size_t n = rng() % 30;
    for (std::size_t j = 0; j < n; ++j) line += bytes[rng() % bytes.size()];
    if (rng() % 4 != 0) line += '\n';
    reader.line(line);
  }
  const feature_list& list = reader.finish();
  for (const feature& f : list.items) {
    // A location can be read well and still have no part, as 123^124 does; such an entry must not
    // become a feature. Features hold only positions and sizes into the parts and names that the
    // list shares, so each range has to end within them.
    EXPECT_NE(f.part_count, 0u);
    EXPECT_LE(f.first_part + f.part_count, list.parts.size());
    EXPECT_LE(f.name_at + f.name_size, list.names.size());
  }
}

}  // namespace
