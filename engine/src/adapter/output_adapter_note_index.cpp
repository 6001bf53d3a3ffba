/*
 * Sorts the notes by start once and answers time queries by binary search on the sorted starts,
 * with a segment tree of latest ends to skip stretches that finished too early. Queries work in
 * sorted positions and translate back through order_ to list indices, so answers that return
 * several notes are sorted again before they leave. Helper tables over prefixes and equal-start
 * groups settle ties by list index without a scan. The tables are filled in the constructor, each
 * from the ones before it, and the queries only read them.
 */
#include "adapter/output_adapter_note_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_note_index {

namespace {

std::vector<double> plain_ends(std::span<const types::Note> notes) {
  std::vector<double> ends;
  ends.reserve(notes.size());
  for (const auto& n : notes) ends.push_back(n.start + n.duration);
  return ends;
}

}  // namespace

NoteTimeIndex::NoteTimeIndex(std::span<const types::Note> notes) : NoteTimeIndex(notes, plain_ends(notes)) {}

NoteTimeIndex::NoteTimeIndex(std::span<const types::Note> notes, std::span<const double> ends) : count_(notes.size()) {
  // Ends are read by list index below, so a shorter span would be read out of bounds.
  if (ends.size() != notes.size()) tsr::panic("note index: one end per note");
  allStarts_.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) {
    allStarts_.push_back(notes[i].start);
    // A NaN start would break the ordering that the sort and the binary searches rely on, so such
    // notes stay out of the sorted tables. They still count in count_ and allStarts_.
    if (!std::isnan(notes[i].start)) order_.push_back(i);
  }
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::size_t x, std::size_t y) { return notes[x].start < notes[y].start; });
  const std::size_t m = order_.size();
  starts_.reserve(m);
  ends_.reserve(m);
  lastIndexPrefix_.reserve(m);
  for (std::size_t k = 0; k < m; ++k) {
    starts_.push_back(notes[order_[k]].start);
    ends_.push_back(ends[order_[k]]);
    // Starts 5, 1, 3 give order_ 1, 2, 0 and prefixes 1, 2, 2: the last listed note started by
    // time 5 is note 2, although note 0 starts later.
    lastIndexPrefix_.push_back(k == 0 ? order_[k] : std::max(lastIndexPrefix_.back(), order_[k]));
  }
  groupFirst_.resize(m);
  groupLast_.resize(m);
  groupMinIndex_.resize(m);
  // Each group covers the half-open range k to j, and every member gets the same bounds, so a
  // query can jump over the whole group from any position in it.
  for (std::size_t k = 0; k < m;) {
    std::size_t j = k;
    std::size_t least = order_[k];
    while (j < m && starts_[j] == starts_[k]) least = std::min(least, order_[j++]);
    for (std::size_t q = k; q < j; ++q) {
      groupFirst_[q] = k;
      groupLast_[q] = j;
      groupMinIndex_[q] = least;
    }
    k = j;
  }
  inListOrder_ = m == count_;
  for (std::size_t k = 0; k < m && inListOrder_; ++k) inListOrder_ = order_[k] == k;
  // The leaf count is a power of two and at least 1, so node v has children 2v and 2v + 1 and the
  // root is node 1 even when no note was kept.
  leaves_ = 1;
  while (leaves_ < m) leaves_ *= 2;
  constexpr double kLow = -std::numeric_limits<double>::infinity();
  maxEnd_.assign(2 * leaves_, kLow);
  // NaN becomes minus infinity so that it cannot upset the maxima; unused leaves hold the same
  // value.
  for (std::size_t k = 0; k < m; ++k) maxEnd_[leaves_ + k] = std::isnan(ends_[k]) ? kLow : ends_[k];
  // Runs downwards so that both children are final before their parent is computed.
  for (std::size_t v = leaves_; v-- > 1;) maxEnd_[v] = std::max(maxEnd_[2 * v], maxEnd_[2 * v + 1]);
}

void NoteTimeIndex::collect(std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit, double a,
                            std::vector<std::size_t>& out) const {
  // limit is at most the number of sorted notes, so this test also keeps padding leaves from
  // reaching ends_[lo] and order_[lo].
  if (lo >= limit || !(maxEnd_[node] > a)) return;
  if (hi - lo == 1) {
    if (ends_[lo] > a) out.push_back(order_[lo]);
    return;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  collect(2 * node, lo, mid, limit, a, out);
  collect(2 * node + 1, mid, hi, limit, a, out);
}

std::vector<std::size_t> NoteTimeIndex::overlapping(double a, double e, bool start_inclusive) const {
  std::vector<std::size_t> out;
  if (starts_.empty() || std::isnan(a) || std::isnan(e)) return out;
  // For starts 0, 2, 2, 4 and e = 2 the limit is 1 when the start is exclusive and 3 when it is
  // inclusive.
  const auto limit = static_cast<std::size_t>(
      (start_inclusive ? std::upper_bound(starts_.begin(), starts_.end(), e)
                       : std::lower_bound(starts_.begin(), starts_.end(), e)) -
      starts_.begin());
  collect(1, 0, leaves_, limit, a, out);
  // The tree yields notes by start; callers are promised list order.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::size_t> NoteTimeIndex::first_overlapping(double a, double e, bool start_inclusive) const {
  if (inListOrder_) {
    // The sorted positions are the list indices: the first of them below the
    // limit whose end lies past a, found down the tree however many overlap.
    if (starts_.empty() || std::isnan(a) || std::isnan(e)) return std::nullopt;
    const auto limit = static_cast<std::size_t>(
        (start_inclusive ? std::upper_bound(starts_.begin(), starts_.end(), e)
                         : std::lower_bound(starts_.begin(), starts_.end(), e)) -
        starts_.begin());
    return first_ending_after(1, 0, leaves_, limit, a);
  }
  // Out of list order, the earliest start need not have the smallest index, so every match is
  // gathered and the front of the sorted result taken.
  const auto all = overlapping(a, e, start_inclusive);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<std::size_t> NoteTimeIndex::first_ending_after(std::size_t node, std::size_t lo, std::size_t hi,
                                                             std::size_t limit, double a) const {
  if (lo >= limit || !(maxEnd_[node] > a)) return std::nullopt;
  if (hi - lo == 1) return ends_[lo] > a ? std::optional<std::size_t>(order_[lo]) : std::nullopt;
  const std::size_t mid = lo + (hi - lo) / 2;
  // If the left half fails although its maximum lies past a, the note responsible sits at or
  // beyond limit; the right half then starts past limit and is cut at once, which keeps the search
  // to a single descent.
  if (const auto left = first_ending_after(2 * node, lo, mid, limit, a)) return left;
  return first_ending_after(2 * node + 1, mid, hi, limit, a);
}

std::optional<std::size_t> NoteTimeIndex::last_started_by(double t) const {
  if (std::isnan(t)) return std::nullopt;
  const auto limit = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), t) - starts_.begin());
  if (limit == 0) return std::nullopt;
  return lastIndexPrefix_[limit - 1];
}

std::vector<std::size_t> NoteTimeIndex::starting_within(double lo, double hi) const {
  std::vector<std::size_t> out;
  if (std::isnan(lo) || std::isnan(hi)) return out;
  // With lo above hi, from is not below to and the result is empty.
  const auto from = std::lower_bound(starts_.begin(), starts_.end(), lo) - starts_.begin();
  const auto to = std::upper_bound(starts_.begin(), starts_.end(), hi) - starts_.begin();
  for (auto k = from; k < to; ++k) out.push_back(order_[static_cast<std::size_t>(k)]);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::size_t> NoteTimeIndex::nearest_start(double t) const {
  if (count_ == 0) return std::nullopt;
  // With t or the first note's distance not a number nothing ever beats note 0,
  // and with t infinite no distance is below the first note's.
  if (!std::isfinite(t) || std::isnan(allStarts_[0])) return 0;
  const std::size_t m = starts_.size();
  // p is the first start at or after t, so the nearest start is at p - 1 or p.
  const auto p = static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), t) - starts_.begin());
  const auto dist = [&](std::size_t k) { return std::fabs(starts_[k] - t); };
  double best = std::numeric_limits<double>::infinity();
  if (p > 0) best = dist(p - 1);
  if (p < m) best = std::min(best, dist(p));
  // The distance grows away from t on either side, so the starts at the least
  // distance form one run of equal-start groups around p.
  std::size_t least = count_;
  // Jumping to the group's first position lets the next k-- land in the group before it. For
  // listed starts 3, 1, 1 and t = 2, this side offers index 1 and the forward loop index 0, so
  // note 0 wins the tie.
  for (std::size_t k = p; k-- > 0 && dist(k) == best;) {
    least = std::min(least, groupMinIndex_[k]);
    k = groupFirst_[k];
  }
  for (std::size_t k = p; k < m && dist(k) == best; k = groupLast_[k]) least = std::min(least, groupMinIndex_[k]);
  return least;
}

}  // namespace harmony_core::engine::output_adapter_note_index
