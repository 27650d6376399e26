#include "locus_context.h"

#include <algorithm>

void feature_index::build(const feature_list& list) {
  list_ = &list;
  spans_.clear();
  spans_.reserve(list.parts.size());
  std::vector<feature_part> gaps;
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const feature& f = list.items[i];
    const auto id = static_cast<std::uint32_t>(i);
    const std::span<const feature_part> parts = list.parts_of(f);
    for (const feature_part& p : parts) {
      spans_.push_back({p.first, p.last, id, false});
      last = std::max(last, p.last);
    }
    if (f.joined && (f.type == feature_type::CDS || f.type == feature_type::mRNA)) {
      gaps.clear();
      feature_gaps(parts, f.joined, gaps);
      for (const feature_part& g : gaps) spans_.push_back({g.first, g.last, id, true});
    }
  }
  // Each span is listed in every bin of 4096 bases it reaches into: a
  // locus looks at the few spans of its own bins alone.
  const std::size_t bins = static_cast<std::size_t>(((last) >> bin_bits) + 1);
  bin_start_.assign(bins + 1, 0);
  auto bin_of = [](std::uint64_t base1) { return static_cast<std::size_t>((base1 - 1) >> bin_bits); };
  for (const span& s : spans_)
    for (std::size_t b = bin_of(s.first); b <= bin_of(s.last); ++b) ++bin_start_[b + 1];
  for (std::size_t b = 0; b < bins; ++b) bin_start_[b + 1] += bin_start_[b];
  bin_spans_.assign(bin_start_[bins], 0);
  std::vector<std::uint32_t> fill(bin_start_.begin(), bin_start_.end() - 1);
  for (std::size_t i = 0; i < spans_.size(); ++i)
    for (std::size_t b = bin_of(spans_[i].first); b <= bin_of(spans_[i].last); ++b)
      bin_spans_[fill[b]++] = static_cast<std::uint32_t>(i);
  seen_.assign(list.items.size(), 0);
  held_.assign(list.items.size(), 0);
  query_ = 0;
}

feature_index::placement feature_index::place(std::uint64_t start, std::uint64_t end) const {
  placement out;
  if (!list_ || spans_.empty() || end <= start) return out;
  if (++query_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    query_ = 1;
  }
  // 1-based and inclusive, as the spans are.
  const std::uint64_t first = start + 1, last = end;
  const std::size_t bins = bin_start_.size() - 1;
  const std::size_t from = static_cast<std::size_t>((first - 1) >> bin_bits);
  const std::size_t to = std::min(bins - 1, static_cast<std::size_t>((last - 1) >> bin_bits));
  std::uint32_t named = UINT32_MAX;
  // Features with the locus inside one of their gaps; an intron unless a
  // part of the same feature holds a base of the locus too.
  std::uint32_t in_gap[8];
  std::size_t n_gap = 0;
  bool many_gaps = false;
  for (std::size_t b = from; b <= to && from < bins; ++b) {
    for (std::uint32_t j = bin_start_[b]; j < bin_start_[b + 1]; ++j) {
      const span& s = spans_[bin_spans_[j]];
      if (s.gap) {
        if (s.first <= first && last <= s.last) {
          if (n_gap < 8) in_gap[n_gap++] = s.feature;
          else many_gaps = true;
        }
        continue;
      }
      if (s.last < first || last < s.first) continue;
      if (seen_[s.feature] != query_) {
        seen_[s.feature] = query_;
        held_[s.feature] = 0;
      }
      held_[s.feature] = 1;
      const feature& f = list_->items[s.feature];
      out.types |= 1u << static_cast<unsigned>(f.type);
      if (f.name_size != 0 && s.feature < named) named = s.feature;
    }
  }
  for (std::size_t g = 0; g < n_gap && !out.intron; ++g)
    if (seen_[in_gap[g]] != query_ || !held_[in_gap[g]]) out.intron = true;
  // More than eight joined features around one locus: the same question for each.
  if (many_gaps && !out.intron) {
    for (std::size_t b = from; b <= to && !out.intron; ++b)
      for (std::uint32_t j = bin_start_[b]; j < bin_start_[b + 1]; ++j) {
        const span& s = spans_[bin_spans_[j]];
        if (s.gap && s.first <= first && last <= s.last && (seen_[s.feature] != query_ || !held_[s.feature])) {
          out.intron = true;
          break;
        }
      }
  }
  if (named != UINT32_MAX) out.gene = list_->name_of(list_->items[named]);
  return out;
}

void locus_context::begin_record(const record& r) {
  if (r.features) {
    index_.build(*r.features);
    return;
  }
  const auto it = by_name_.find(std::string(r.row_name()));
  index_.build(it != by_name_.end() ? it->second : none_);
}
