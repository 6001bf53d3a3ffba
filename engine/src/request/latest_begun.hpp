#pragma once
// The state in force at a time among a list of timed states (the planned
// chords), as the finishing passes look it up at each position.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace harmony_core::engine::latest_begun {

// Of the states whose start (`start(state)`) is at most `by` (a NaN start
// never is), the one with the latest start that `read` takes, the later in the
// list of equal starts: what `read(state)` gave for it, an empty optional for
// a state it passes over, and empty when no state is taken. The list is
// walked from its last state, so that only a state later than the one taken is
// read.
template <class State, class Start, class Read>
auto latest_begun(std::span<const State> states, double by, Start start, Read read)
    -> decltype(read(std::declval<const State&>())) {
  decltype(read(std::declval<const State&>())) taken;
  double taken_start = 0;
  for (std::size_t k = states.size(); k-- > 0;) {
    const double s = start(states[k]);
    if (!(s <= by) || (taken && !(s > taken_start))) continue;
    if (auto r = read(states[k])) {
      taken = std::move(r);
      taken_start = s;
    }
  }
  return taken;
}

// The same lookup over a list of states that stays as it is while the index
// lives, for a pass that looks up many times: when the starts are in order
// (none NaN), a binary search finds the states begun by the time and the walk
// back from the latest of them ends at the first that `read` takes, so a
// lookup reads no state begun later; else each lookup is latest_begun's.
template <class State>
class LatestBegunIndex {
 public:
  template <class Start>
  LatestBegunIndex(std::span<const State> states, Start start) : states_(states) {
    starts_.reserve(states.size());
    for (const State& s : states) {
      const double v = start(s);
      if (std::isnan(v) || (!starts_.empty() && v < starts_.back())) ordered_ = false;
      starts_.push_back(v);
    }
  }

  // Whether every start is known (not NaN) and none is below the one before.
  bool ordered() const { return ordered_; }

  template <class Read>
  auto find(double by, Read read) const -> decltype(read(std::declval<const State&>())) {
    if (!ordered_) {
      return latest_begun(
          states_, by, [&](const State& s) { return starts_[static_cast<std::size_t>(&s - states_.data())]; }, read);
    }
    if (std::isnan(by)) return {};
    const auto begun = std::upper_bound(starts_.begin(), starts_.end(), by);
    for (auto k = static_cast<std::size_t>(begun - starts_.begin()); k-- > 0;)
      if (auto r = read(states_[k])) return r;
    return {};
  }

 private:
  std::span<const State> states_;
  std::vector<double> starts_;
  bool ordered_ = true;
};

}  // namespace harmony_core::engine::latest_begun
