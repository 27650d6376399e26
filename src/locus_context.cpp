/*
 * Finds the annotated features around a locus without walking the whole feature list. begin_record
 * picks the record's list and build sorts its parts, plus the gaps inside joined CDS and mRNA
 * features, into bins; place then reads just the bins its locus reaches. The index points into the
 * list, which must stay alive and unchanged meanwhile. place stamps shared mutable state although
 * it is const, so one index takes one query at a time.
 */
#include "locus_context.h"

#include <algorithm>
#include <new>

#include "fatal.h"

namespace {

// Positions count from 1: with 12 bits, bases 1 to 4096 fall in bin 0 and 4097 opens bin 1. A
// position of 0 would wrap to a huge bin.
std::size_t bin_of(std::uint64_t base1, unsigned bin_bits) { return static_cast<std::size_t>((base1 - 1) >> bin_bits); }

}  // namespace

// A counting sort: count the entries of each bin, sum the counts into offsets, then put each entry
// in its slot. The counting and filling loops must reach the same bins for the same parts, so
// change them together; counting walks list.parts while filling goes through the features, which
// agrees when each part belongs to exactly one feature.
void feature_index::build(const feature_list& list, std::uint64_t bases) {
  list_ = &list;
  gaps_.clear();
  std::vector<feature_part> between;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const feature& f = list.items[i];
    if (!f.joined || (f.type != feature_type::CDS && f.type != feature_type::mRNA)) continue;
    between.clear();
    feature_gaps(list.parts_of(f), f.joined, between);
    for (const feature_part& g : between) gaps_.push_back({g.first, g.last, static_cast<std::uint32_t>(i)});
  }
  std::uint64_t last = 0;
  for (const feature_part& p : list.parts) last = std::max(last, p.last);
  last = std::min(last, bases);
  // Each part and gap is listed in every bin of 4096 bases it reaches
  // into, up to the record's end: a locus looks at the few of its own bins
  // alone.
  const std::size_t bins = static_cast<std::size_t>(last >> bin_bits) + 1;
  const std::size_t last_bin = bins - 1;
  bin_start_.assign(bins + 1, 0);
  for (const feature_part& p : list.parts)
    for (std::size_t b = bin_of(p.first, bin_bits), to = std::min(last_bin, bin_of(p.last, bin_bits)); b <= to; ++b)
      ++bin_start_[b + 1];
  for (const gap& g : gaps_)
    for (std::size_t b = bin_of(g.first, bin_bits), to = std::min(last_bin, bin_of(g.last, bin_bits)); b <= to; ++b)
      ++bin_start_[b + 1];
  // Counts were stored one slot late so that this sum leaves starts: bins of 2, 0 and 3 entries
  // give 0, 2, 2, 5.
  for (std::size_t b = 0; b < bins; ++b) bin_start_[b + 1] += bin_start_[b];
  entries_.resize(bin_start_[bins]);
  std::vector<std::uint32_t> fill(bin_start_.begin(), bin_start_.end() - 1);
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const feature& f = list.items[i];
    for (std::uint32_t at = f.first_part; at < f.first_part + f.part_count; ++at) {
      const feature_part& p = list.parts[at];
      for (std::size_t b = bin_of(p.first, bin_bits), to = std::min(last_bin, bin_of(p.last, bin_bits)); b <= to; ++b)
        entries_[fill[b]++] = {at, static_cast<std::uint32_t>(i)};
    }
  }
  for (std::size_t i = 0; i < gaps_.size(); ++i) {
    const gap& g = gaps_[i];
    for (std::size_t b = bin_of(g.first, bin_bits), to = std::min(last_bin, bin_of(g.last, bin_bits)); b <= to; ++b)
      entries_[fill[b]++] = {static_cast<std::uint32_t>(i) | gap_mark, g.feature};
  }
  // Stamp 0 means not found yet, as place raises query_ to at least 1 before stamping.
  seen_.assign(list.items.size(), 0);
  query_ = 0;
}

feature_index::placement feature_index::place(std::uint64_t start, std::uint64_t end) const {
  placement out;
  if (!list_ || list_->parts.empty() || end <= start) return out;
  // A new number makes older stamps stale without clearing seen_; once it wraps to 0 they must be
  // wiped, or old stamps could pass for current ones.
  if (++query_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    query_ = 1;
  }
  // 1-based and inclusive, as the parts are.
  const std::uint64_t first = start + 1, last = end;
  const std::size_t bins = bin_start_.size() - 1;
  const std::size_t from = bin_of(first, bin_bits);
  const std::size_t to = std::min(bins - 1, bin_of(last, bin_bits));
  std::uint32_t named = UINT32_MAX;
  // Features with the locus inside one of their gaps; an intron unless a
  // part of the same feature holds a base of the locus too.
  std::uint32_t in_gap[8];
  std::size_t n_gap = 0;
  bool many_gaps = false;
  for (std::size_t b = from; b <= to && from < bins; ++b) {
    for (std::uint32_t j = bin_start_[b]; j < bin_start_[b + 1]; ++j) {
      const entry e = entries_[j];
      if (e.at & gap_mark) {
        const gap& g = gaps_[e.at & ~gap_mark];
        if (g.first <= first && last <= g.last) {
          if (n_gap < 8) in_gap[n_gap++] = e.feature;
          else many_gaps = true;
        }
        continue;
      }
      const feature_part& p = list_->parts[e.at];
      if (p.last < first || last < p.first) continue;
      // A part spanning two bins can turn up twice; the stamp, the type bit and the lowest index
      // come out the same.
      seen_[e.feature] = query_;
      const feature& f = list_->items[e.feature];
      out.types |= 1u << static_cast<unsigned>(f.type);
      if (f.name_size != 0 && e.feature < named) named = e.feature;
    }
  }
  // Decided once the bins are all read, since a part that rules out an intron may be listed in a
  // later bin than the gap.
  for (std::size_t g = 0; g < n_gap && !out.intron; ++g)
    if (seen_[in_gap[g]] != query_) out.intron = true;
  // More than eight joined features around one locus: the same question for each.
  if (many_gaps && !out.intron) {
    for (std::size_t b = from; b <= to && !out.intron; ++b)
      for (std::uint32_t j = bin_start_[b]; j < bin_start_[b + 1]; ++j) {
        const entry e = entries_[j];
        if (!(e.at & gap_mark)) continue;
        const gap& g = gaps_[e.at & ~gap_mark];
        if (g.first <= first && last <= g.last && seen_[e.feature] != query_) {
          out.intron = true;
          break;
        }
      }
  }
  if (named != UINT32_MAX) out.gene = list_->name_of(list_->items[named]);
  return out;
}

void locus_context::begin_record(const record& r) {
  try {
    if (r.features) {
      index_.build(*r.features, r.bases.size());
      return;
    }
    const auto it = by_name_.find(std::string(r.row_name()));
    // An unknown name gets the empty list, so that the previous record's features are not used for
    // this one.
    index_.build(it != by_name_.end() ? it->second : none_, r.bases.size());
  } catch (const std::bad_alloc&) {
    fatal("No Memory for the feature index!");
  }
}
