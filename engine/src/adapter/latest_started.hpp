#pragma once
// The latest item to have started by a time, by binary search: over a list
// whose starts are numbers in non-descending order, the last item (in list
// order) that passes a test, among those starting at or before a limit. The
// passes that walk their chord lists once per note for this answer read it
// from here, and keep their walk for a list out of order or with a NaN start.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace harmony_core::engine::latest_started {

class LatestStarted {
 public:
  // `start(i)` and `passes(i)` for the items 0..count-1, each asked once.
  template <class Start, class Passes>
  LatestStarted(std::size_t count, Start start, Passes passes) {
    starts_.reserve(count);
    last_passing_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double s = start(i);
      ascending_ = ascending_ && !std::isnan(s) && (starts_.empty() || starts_.back() <= s);
      starts_.push_back(s);
      last_passing_.push_back(passes(i) ? std::optional<std::size_t>(i)
                                        : (last_passing_.empty() ? std::nullopt : last_passing_.back()));
    }
  }

  // Whether the starts are numbers and never descend; only then may
  // `latest_by` be asked.
  bool ascending() const { return ascending_; }

  // The last passing item starting at or before `limit`; a NaN limit is
  // the caller's to decide.
  std::optional<std::size_t> latest_by(double limit) const {
    const auto k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), limit) - starts_.begin());
    return k == 0 ? std::nullopt : last_passing_[k - 1];
  }

  // The same, with a NaN limit taking in every item (the walks whose "start
  // after the limit" test is false for NaN).
  std::optional<std::size_t> latest_by_or_every(double limit) const {
    return latest_by(std::isnan(limit) ? std::numeric_limits<double>::infinity() : limit);
  }

 private:
  std::vector<double> starts_;
  std::vector<std::optional<std::size_t>> last_passing_;
  bool ascending_ = true;
};

}  // namespace harmony_core::engine::latest_started
