// Where a locus sits among a record's annotated features: the kinds of
// feature that hold at least one of its bases, an intron when it lies
// between two parts of a joined CDS or mRNA and in none of them, and the
// gene name of the first feature (in file order) that holds it and has one.
#ifndef KALMOT_LOCUS_CONTEXT_H
#define KALMOT_LOCUS_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feature_table.h"
#include "record.h"

/// The features of one record, found by position.
class feature_index {
 public:
  feature_index() = default;
  /// list must outlive the index.
  explicit feature_index(const feature_list& list, std::uint64_t bases = UINT64_MAX) { build(list, bases); }
  /// bases: the length of the record, where every locus lies; the index
  /// reaches no further, whatever base a location names.
  void build(const feature_list& list, std::uint64_t bases = UINT64_MAX);

  struct placement {
    unsigned types = 0;  // bit t: a feature of feature_type t holds a base
    bool intron = false;
    std::string_view gene;  // empty: none
  };
  /// The locus of the bases [start, end) (0-based).
  placement place(std::uint64_t start, std::uint64_t end) const;

 private:
  // What a bin lists: a part of a feature (at in the list's parts), or,
  // with gap_mark, a gap between two of its parts (at in gaps_). The index
  // keeps no copy of the parts: a record's table is read into memory once.
  struct entry {
    std::uint32_t at;
    std::uint32_t feature;
  };
  static constexpr std::uint32_t gap_mark = 1u << 31;
  struct gap {
    std::uint64_t first, last;  // 1-based, inclusive
    std::uint32_t feature;
  };
  static constexpr unsigned bin_bits = 12;
  const feature_list* list_ = nullptr;
  std::vector<gap> gaps_;
  // The entries of the parts and gaps that reach into bin b:
  // entries_[bin_start_[b] .. bin_start_[b + 1]).
  std::vector<std::uint32_t> bin_start_;
  std::vector<entry> entries_;
  mutable std::vector<std::uint32_t> seen_;  // per feature: the query that last found a part of it holding the locus
  mutable std::uint32_t query_ = 0;
};

/// Where the feature lists come from: each GenBank record's own table, or
/// an annotation file's features by record name.
class locus_context {
 public:
  /// From the records themselves (--features).
  locus_context() = default;
  /// From an annotation file: features by record name.
  explicit locus_context(std::unordered_map<std::string, feature_list> by_name) : by_name_(std::move(by_name)) {}

  /// The record whose rows are placed next; r stays valid until the next call.
  void begin_record(const record& r);
  feature_index::placement place(std::uint64_t start, std::uint64_t end) const {
    return index_.place(start, end);
  }

 private:
  std::unordered_map<std::string, feature_list> by_name_;
  feature_list none_;
  feature_index index_;
};

#endif
