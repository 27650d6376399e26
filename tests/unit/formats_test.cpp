// The locus scan against the literal transcription of its definition, the
// frame-by-frame scan of every motif length and copy count against the
// literal table walk, the period masks of the vector kernel against the
// portable ones, and the rows of each output format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>
#include <cstdint>
#include <string>

#include "gff3_writer.h"
#include "kernels.h"
#include "literal_loci.h"
#include "literal_scan.h"
#include "repeat_scan.h"
#include "row_text.h"
#include "row_writers.h"
#include "support/scan_text.h"
#include "support/support.h"
#include "test_hooks.h"

namespace {

using support::scan_text;

struct shape {
  int least[7] = {};
  std::string text() const {
    std::string t;
    for (int k = 1; k <= 6; ++k) {
      if (least[k] == 0) continue;
      if (!t.empty()) t += ',';
      t += std::to_string(k);
      t += '=';
      t += std::to_string(least[k]);
    }
    return t;
  }
  scan_settings settings(bool loci) const {
    scan_settings s;
    s.loci = loci;
    for (int k = 0; k <= 6; ++k) s.min_copies[k] = least[k];
    return s;
  }
};

// Lengths from the bits of which (1 .. 63), copies drawn mostly small so
// that rows are common.
shape random_shape(std::mt19937_64& rng, unsigned which) {
  shape sh;
  for (int k = 1; k <= 6; ++k)
    if (which & (1u << (k - 1))) sh.least[k] = rng() % 8 == 0 ? 2 + static_cast<int>(rng() % 40) : 2 + static_cast<int>(rng() % 4);
  return sh;
}

// Runs of motifs of every length, with letters that break them and bytes
// that repeat as well as bases do but are none.
std::string random_sequence(std::mt19937_64& rng, std::size_t length) {
  return support::random_run_sequence(rng, length,
                                      {"a", "ac", "cag", "gata", "aacgt", "aacgtt", "acac", "ccc", "tatat", "acgacg", "t"});
}

std::string literal_frames(std::string_view acc, std::string_view sq, const shape& sh) {
  std::string out;
  for (int k = 1; k <= 6; ++k)
    if (sh.least[k] > 0) out += literal::scan(acc, sq, k, sh.least[k]);
  return out;
}

void expect_loci_as_defined(std::string_view sq, const shape& sh) {
  const std::string expected = literal::loci_text("r", sq, sh.least);
  ASSERT_EQ(scan_text(scan_record, "r", sq, sh.settings(true)), expected) << sh.text() << " sequence " << sq;
  ASSERT_EQ(scan_text(scan_record_portable, "r", sq, sh.settings(true)), expected) << sh.text() << " sequence " << sq;
}

TEST(Loci, AgreeWithTheDefinitionForEveryChoiceOfLengths) {
  std::mt19937_64 rng(20261222);
  for (int round = 0; round < 20; ++round)
    for (unsigned which = 1; which < 64; ++which) {
      const shape sh = random_shape(rng, which);
      expect_loci_as_defined(random_sequence(rng, rng() % 400), sh);
    }
}

TEST(Loci, AgreeWithTheDefinitionAcrossBlockBoundaries) {
  // Stretches of every length around multiples of 64, at many offsets.
  shape all;
  for (int k = 1; k <= 6; ++k) all.least[k] = 2;
  for (std::size_t before = 0; before < 70; before += 5)
    for (std::size_t copies = 1; copies < 30; ++copies)
      for (const char* m : {"g", "ac", "tgc", "gata", "aacgt", "aacgtt"}) {
        std::string sq(before, 'n');
        for (std::size_t c = 0; c < copies; ++c) sq += m;
        sq += "n";
        expect_loci_as_defined(sq, all);
      }
}

TEST(Loci, RowsInsideALongStretchWaitForIt) {
  // Every "aa" and "tt" lies inside one stretch of "aacgtt" that is found
  // only at its end, thousands of rows later; it must still come first.
  std::string sq;
  for (int i = 0; i < 1500; ++i) sq += "aacgtt";
  shape sh;
  sh.least[1] = 2;
  sh.least[6] = 2;
  expect_loci_as_defined(sq, sh);
}

TEST(Loci, TheDefaultLengthsAndCopies) {
  // acac (a whole repeat of ac), aaa and aaaa (one letter, not the smallest
  // length) are another locus's.
  const shape def = [] {
    shape s;
    s.least[2] = s.least[3] = s.least[4] = 4;
    return s;
  }();
  const std::string sq = "acacacacacacacacnaaaaaaaaaaaaagatagatagatagatan";
  EXPECT_EQ(scan_text(scan_record, "X", sq, def.settings(true)),
            "Accession: X Start:       1 End:      16 <<ac>> repeated   8 times.\n"
            "Accession: X Start:      18 End:      29 <<aa>> repeated   6 times.\n"
            // the stretch of gata starts with the last a before it
            "Accession: X Start:      30 End:      45 <<<<agat>>>> repeated   4 times.\n");
  expect_loci_as_defined(sq, def);
}

TEST(FrameScan, EveryLengthAndCopyCountAgreesWithTheLiteralScan) {
  std::mt19937_64 rng(61);
  for (int round = 0; round < 4; ++round)
    for (unsigned which = 1; which < 64; ++which) {
      const shape sh = random_shape(rng, which);
      const std::string sq = random_sequence(rng, rng() % 200);
      const std::string expected = literal_frames("r", sq, sh);
      ASSERT_EQ(scan_text(scan_record, "r", sq, sh.settings(false)), expected) << sh.text() << " sequence " << sq;
      ASSERT_EQ(scan_text(scan_record_portable, "r", sq, sh.settings(false)), expected)
          << sh.text() << " sequence " << sq;
    }
}

TEST(FrameScan, LengthsOneFiveAndSixAcrossBlockBoundaries) {
  for (std::size_t before = 0; before < 70; before += 7)
    for (std::size_t copies = 2; copies < 20; ++copies)
      for (const char* m : {"c", "aacgt", "aacgtt"}) {
        std::string sq(before, 'n');
        for (std::size_t c = 0; c < copies; ++c) sq += m;
        sq += "n";
        shape sh;
        sh.least[1] = sh.least[5] = sh.least[6] = 3;
        ASSERT_EQ(scan_text(scan_record, "b", sq, sh.settings(false)), literal_frames("b", sq, sh)) << sq;
      }
}

TEST(Masks, VectorAndPortableMasksAreEqual) {
  if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937_64 rng(7);
  constexpr std::size_t blocks = 300;
  std::string bytes(blocks * mask_block + mask_block_reach, '\0');
  for (char& c : bytes) c = "acgtn\0"[rng() % (rng() % 2 ? 2 : 6)];
  for (auto [first, last] : {std::pair{1, 6}, std::pair{2, 4}}) {
    std::vector<period_masks> fast(blocks), portable(blocks);
    period_masks_avx2(bytes.data(), blocks, fast.data(), first, last);
    period_masks_portable(bytes.data(), blocks, portable.data(), first, last);
    for (std::size_t b = 0; b < blocks; ++b)
      for (int k = first; k <= last; ++k) ASSERT_EQ(fast[b].m[k - 1], portable[b].m[k - 1]) << "block " << b << " k=" << k;
  }
}

// ---- real sequences ----

TEST(Loci, AgreeWithTheDefinitionOnRealSequences) {
  // A clone without the real sequence files beside it skips this test.
  const char* dir = std::getenv("KALMOT_DATA_DIR");
  if (!dir || !std::ifstream(std::string(dir) + "/README.md"))
    GTEST_SKIP() << "no real sequence files in " << (dir ? dir : "(KALMOT_DATA_DIR unset)");
  std::mt19937_64 rng(5);
  for (const char* name : {"fasta/emboss_z83307.fa", "fasta/bioperl_dbfa_1.fa", "genbank/biopython_NC_005816.gb",
                           "genbank/bioperl_NC_001284.gbk"}) {
    const std::string sq = support::real_bases(name, 40000);
    ASSERT_GT(sq.size(), 1000u) << name << " (KALMOT_DATA_DIR names the real sequence files)";
    shape def, misa, ones;
    def.least[2] = def.least[3] = def.least[4] = 4;
    const int misa_least[7] = {0, 10, 6, 5, 5, 5, 5};
    for (int k = 0; k <= 6; ++k) misa.least[k] = misa_least[k];
    for (int k = 1; k <= 6; ++k) ones.least[k] = 2;
    for (const shape& sh : {def, misa, ones, random_shape(rng, 1 + rng() % 63), random_shape(rng, 1 + rng() % 63)}) {
      const std::string expected = literal::loci_text("r", sq, sh.least);
      EXPECT_EQ(scan_text(scan_record, "r", sq, sh.settings(true)), expected) << name << " " << sh.text();
      EXPECT_EQ(scan_text(scan_record_portable, "r", sq, sh.settings(true)), expected) << name << " " << sh.text();
    }
  }
}

// ---- the formats ----

TEST(Formats, RowsOfEachFormat) {
  shape def;
  def.least[2] = def.least[3] = def.least[4] = 4;
  const std::string sq = "acacacacacgtnncagcagcagcag";
  EXPECT_EQ(scan_text(scan_record, "chr 1", sq, def.settings(false), output_format::tsv),
            "chr 1\t1\t10\tac\t2\t5\n"
            "chr 1\t2\t9\tca\t2\t4\n"
            "chr 1\t15\t26\tcag\t3\t4\n");
  EXPECT_EQ(scan_text(scan_record, "chr 1", sq, def.settings(false), output_format::bed),
            "chr 1\t0\t10\t(ac)5\n"
            "chr 1\t1\t9\t(ca)4\n"
            "chr 1\t14\t26\t(cag)4\n");
  EXPECT_EQ(scan_text(scan_record, "chr 1", sq, def.settings(true), output_format::gff3, 41),
            "##sequence-region chr%201 1 26\n"
            "chr%201\tkalmot\tmicrosatellite\t1\t10\t.\t.\t.\tID=str42;motif=ac;copies=5\n"
            "chr%201\tkalmot\tmicrosatellite\t15\t26\t.\t.\t.\tID=str43;motif=cag;copies=4\n");
}

TEST(Formats, Gff3IdsCountOnOverRecordsAndCarries) {
  shape def;
  def.least[2] = 4;
  for (std::uint64_t before : {0ull, 8ull, 9ull, 98ull, 99ull, 1998ull, 999999ull, 18446744073709551613ull}) {
    // Two records through one writer: the numbers go on from the first.
    const std::string text = support::capture([&](std::FILE* out) {
      gff3_writer writer(out, before);
      row_sink rows(writer);
      for (const record r : {record{"r", "acacacacn"}, record{"s", "agagagag"}}) {
        writer.begin_record(r);
        scan_record(r, def.settings(false), rows);
        writer.end_record();
      }
    });
    EXPECT_EQ(text, "##sequence-region r 1 9\n"
                    "r\tkalmot\tmicrosatellite\t1\t8\t.\t.\t.\tID=str" + std::to_string(before + 1) +
                        ";motif=ac;copies=4\n"
                        "##sequence-region s 1 8\n"
                        "s\tkalmot\tmicrosatellite\t1\t8\t.\t.\t.\tID=str" + std::to_string(before + 2) +
                        ";motif=ag;copies=4\n");
  }
}

TEST(Formats, Gff3SeqidEscapesAllButItsOwnCharacters) {
  const std::string name = std::string("Az09.:^*$@!+_?-|") + ">a b\t%;=,\x01\x7f\xe9\n\r";
  std::string escaped(gff3_seqid_size(name), '\0');
  put_gff3_seqid(escaped.data(), name);
  EXPECT_EQ(escaped, "Az09.:^*$@!+_?-|%3Ea%20b%09%25%3B%3D%2C%01%7F%E9%0A%0D");
}

TEST(Formats, LongNamesAreEscapedWhole) {
  // Longer than the row buffer: the name goes out in pieces.
  std::string name;
  for (int i = 0; i < 30000; ++i) name += "a b";
  std::string escaped;
  for (int i = 0; i < 30000; ++i) escaped += "a%20b";
  shape def;
  def.least[2] = 4;
  EXPECT_EQ(scan_text(scan_record, name, "gtgtgtgt", def.settings(false), output_format::gff3),
            "##sequence-region " + escaped + " 1 8\n" + escaped + "\tkalmot\tmicrosatellite\t1\t8\t.\t.\t.\tID=str1;motif=gt;copies=4\n");
}

TEST(Formats, CopiesHoldTheTextTheWriterWrites) {
  // The text a worker's copy holds is what the writer itself writes: rows
  // far past the 64 KiB buffer, a name longer than it, wide flanks. Held
  // twice, the second time after clearing, it is the same again.
  std::mt19937_64 rng(2026122502);
  std::string bases;
  for (int i = 0; i < 40000; ++i) bases += i % 7 < 4 ? "acacacac" : std::string(1, "acgt"[rng() % 4]);
  scan_settings loci;
  loci.loci = true;
  struct { output_format format; tsv_columns columns; } table[] = {
      {output_format::text, {}}, {output_format::tsv, {}}, {output_format::tsv, {250, nullptr}},
      {output_format::bed, {}}, {output_format::primer3, {150, nullptr}}};
  for (const std::string& name : {std::string("chr1"), std::string(100000, 'n')}) {
    // A few rows beside the long name.
    const record r{name, name.size() > 4 ? std::string_view(bases).substr(0, 200) : std::string_view(bases)};
    for (const auto& row : table) {
      const std::string written = support::capture([&](std::FILE* out) {
        std::unique_ptr<row_writer> w = make_row_writer(row.format, out, row.columns);
        row_sink rows(*w);
        w->begin_record(r);
        scan_record(r, loci, rows);
        w->end_record();
      });
      ASSERT_GT(written.size(), std::size_t{1} << 17);
      std::unique_ptr<row_writer> w = make_row_writer(row.format, stdout, row.columns);
      std::unique_ptr<row_writer> copy = w->copy_in_memory();
      ASSERT_TRUE(copy);
      for (int round = 0; round < 2; ++round) {
        copy->clear_held_text();
        row_sink rows(*copy);
        copy->begin_record(r);
        scan_record(r, loci, rows);
        rows.flush();
        copy->end_record();
        EXPECT_EQ(copy->held_text(), written) << static_cast<int>(row.format) << " name " << name.size();
      }
    }
  }
}

TEST(Formats, HeadersOfTheFormats) {
  for (auto [format, header] : {std::pair{output_format::text, ""}, std::pair{output_format::bed, ""},
                                std::pair{output_format::tsv, "record\tstart\tend\tmotif\tlength\tcopies\n"},
                                std::pair{output_format::gff3, "##gff-version 3\n"}}) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buf, &size);
    make_row_writer(format, out)->begin_run();
    std::fclose(out);
    EXPECT_EQ(std::string(buf, size), header);
    std::free(buf);
  }
}

}  // namespace

namespace {

TEST(Formats, NumbersAsPrintfWritesThem) {
  // Every power of ten and its neighbours, across the widths the rows use.
  std::vector<std::size_t> values = {0, SIZE_MAX, SIZE_MAX - 1};
  for (std::size_t p = 1; p <= SIZE_MAX / 10; p *= 10)
    for (std::size_t v : {p - 1, p, p + 1, 2 * p, 10 * p - 1}) values.push_back(v);
  for (std::size_t v : values)
    for (int width : {0, 3, 7, 25}) {
      char want[32], got[32];
      const int n = std::snprintf(want, sizeof want, "%*zu", width, v);
      const char* end = put_padded(got, v, width);
      EXPECT_EQ(std::string(static_cast<const char*>(got), end), std::string(want, static_cast<std::size_t>(n))) << v << " in " << width;
    }
}

}  // namespace
