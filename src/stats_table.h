// The statistics table (--stats): per record and motif class the loci and
// the bases they cover, then the same over all records (record "*"). A
// motif's class is the alphabetically first of its rotations and of its
// reverse complement's rotations (ac for ac, ca, gt and tg).
#ifndef KALMOT_STATS_TABLE_H
#define KALMOT_STATS_TABLE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "locus_tally.h"
#include "options.h"
#include "record.h"

/// The class of the k-letter motif of a, c, g, t (k up to longest_motif).
std::string motif_class(const char* motif, int k);

/// a, c, g and t in bases.
std::uint64_t count_acgt(std::string_view bases);
/// The same without the vector kernel, for the tests.
std::uint64_t count_acgt_portable(std::string_view bases);

class stats_table final : public locus_tally {
 public:
  /// Opens path for writing and writes the header row.
  explicit stats_table(const char* path);
  stats_table(const stats_table&) = delete;
  stats_table& operator=(const stats_table&) = delete;
  ~stats_table() override;

  void begin_record(const record& r);
  void locus(int k, const char* motif, std::size_t copies) override;
  std::unique_ptr<locus_tally> piece_tally() const override;
  void merge(locus_tally& piece) override;
  /// The record's rows.
  void end_record();
  /// The rows over all records, and the file closed; false when it could
  /// not be written. Called once, also after a fatal error.
  bool finish();

 private:
  struct counts {
    std::uint64_t loci = 0, bases = 0;
  };
  // The loci of a piece by class, and its a, c, g and t: counted on a
  // worker, with the table's classes, which stay unchanged.
  class piece_counts;
  // Adds one locus of the class at index s to table.
  static void add_locus(std::vector<counts>& table, std::vector<std::uint32_t>& used, std::size_t s,
                        std::uint64_t bases) {
    counts& c = table[s];
    if (c.loci == 0) used.push_back(static_cast<std::uint32_t>(s));
    ++c.loci;
    c.bases += bases;
  }
  // Adds the counts of the classes used in from to to.
  static void add_counts(const std::vector<counts>& from, const std::vector<std::uint32_t>& from_used,
                         std::vector<counts>& to, std::vector<std::uint32_t>& to_used);
  /// The table index of the motif's class.
  std::size_t class_index(int k, const char* motif) const;
  // A motif's slot: its k and its letters as 2-bit digits.
  static std::size_t slot(int k, std::uint32_t code) { return offset(k) + code; }
  // (4^k - 1) / 3 - 1, the slots of all shorter motifs: 4 + 16 + ..., the
  // bit pairs 01 below 2k less the lowest, without a division.
  static std::size_t offset(int k) {
    return (std::size_t{0x5555555555555555} & ((std::size_t{1} << (2 * k)) - 1)) - 1;
  }
  void write_rows(const char* name, std::size_t name_size, std::uint64_t bases, std::uint64_t acgt,
                  std::vector<counts>& table, std::vector<std::uint32_t>& used, bool clear);

  // The table index of every motif's class, by the motif's slot: worked
  // out once. The tables hold one entry a class, 529 where the motifs are
  // 5 460, so that the tally of every piece in flight is three pages
  // to clear and touch, not twenty-two.
  std::vector<std::uint32_t> class_of_;
  std::vector<std::uint32_t> class_slot_;  // each class's own slot
  std::FILE* out_;
  bool failed_ = false;
  std::string name_;
  std::string_view record_bases_;
  bool acgt_counted_ = false;  // by the pieces' tallies, as the record was scanned
  std::uint64_t bases_ = 0, acgt_ = 0, all_bases_ = 0, all_acgt_ = 0;
  std::vector<counts> record_, total_;
  std::vector<std::uint32_t> record_used_, total_used_;  // classes with a count
};

#endif
