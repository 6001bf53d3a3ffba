#pragma once
// The state in force at a time among a list of timed states (the planned
// chords), as the finishing passes look it up at each position.

#include <cstddef>
#include <span>
#include <utility>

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

}  // namespace harmony_core::engine::latest_begun
