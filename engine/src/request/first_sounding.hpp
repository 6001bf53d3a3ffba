#pragma once
// The first note in list order that sounds at a time (start <= t < start +
// duration), asked many times of one list of notes. When the starts do not
// fall, the notes starting by t form a prefix, found by binary search, and a
// max tree over their ends finds the first still sounding, however many of
// them overlap (notes struck together, or a line whose sums run a rounding
// past the next start); when every note ends by the next one's start only
// the last note begun can sound; otherwise the list is scanned.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "harmony_core/types.hpp"
#include "request/max_tree.hpp"

namespace harmony_core::engine::first_sounding {

// The first note of `notes` in list order sounding at t, by a scan.
inline std::optional<std::size_t> scan(std::span<const types::Note> notes, double t) {
  for (std::size_t k = 0; k < notes.size(); ++k) {
    if (notes[k].start <= t && t < notes[k].start + notes[k].duration) return k;
  }
  return std::nullopt;
}

// The first item in list order open at a time (start <= t < end), for any
// list of timed items, each read by `start` and `end`: the index behind
// FirstSounding, and behind the lookups of other spans (register zones). The
// list must outlive the index with its times unchanged.
template <class Item, class Start, class End>
class FirstOpen {
 public:
  FirstOpen(std::span<const Item> items, Start start, End end) : items_(items), start_(start), end_(end) {
    starts_.reserve(items.size());
    std::vector<double> ends;
    ends.reserve(items.size());
    for (const Item& item : items) {
      const double s = start(item);
      // Written so that a NaN start leaves the list to the scan.
      if (std::isnan(s) || !(starts_.empty() || starts_.back() <= s)) {
        ordered_ = false;
        starts_.clear();
        return;
      }
      // Written so that a NaN end leaves the items to the tree.
      if (!ends.empty() && !(ends.back() <= s)) apart_ = false;
      starts_.push_back(s);
      ends.push_back(end(item));
    }
    if (apart_) {
      apart_ends_ = std::move(ends);
    } else {
      ends_ = max_tree::MaxTree(ends);
    }
  }

  std::optional<std::size_t> at(double t) const {
    if (!ordered_) {
      for (std::size_t k = 0; k < items_.size(); ++k) {
        if (start_(items_[k]) <= t && t < end_(items_[k])) return k;
      }
      return std::nullopt;
    }
    if (std::isnan(t)) return std::nullopt;
    const auto begun = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), t) - starts_.begin());
    if (!apart_) return ends_.first_above(begun, t);
    // Each earlier item ends by the start of the one after it, by t.
    if (begun > 0 && t < apart_ends_[begun - 1]) return begun - 1;
    return std::nullopt;
  }

 private:
  std::span<const Item> items_;
  Start start_;
  End end_;
  bool ordered_ = true;
  bool apart_ = true;
  std::vector<double> starts_;
  std::vector<double> apart_ends_;
  max_tree::MaxTree ends_;
};

struct NoteStart {
  double operator()(const types::Note& n) const { return n.start; }
};
struct NoteEnd {
  double operator()(const types::Note& n) const { return n.start + n.duration; }
};

// The list must outlive the lookup with its times unchanged.
class FirstSounding : public FirstOpen<types::Note, NoteStart, NoteEnd> {
 public:
  explicit FirstSounding(std::span<const types::Note> notes) : FirstOpen(notes, NoteStart{}, NoteEnd{}) {}
};

}  // namespace harmony_core::engine::first_sounding
