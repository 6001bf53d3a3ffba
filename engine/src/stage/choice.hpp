#pragma once
// The choice of one onset window: the best admissible candidate, the one
// whose census over the window's comparison range scores strictly lower than
// the current parts' and that no kept rule, confirmed pass, crossing, freeze
// or mark guard refuses; equal scores are settled by a fixed tie order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "stage/faults.hpp"
#include "stage/moves.hpp"
#include "stage/refusals.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

struct Choice {
  std::uint64_t score = 0;
  double motion = 0;
  Moves moves;
};

// Whether a candidate's census stops once the onsets' own counts show it
// refused or beaten by the best so far, and the last rules of its verdict
// wait until it would be preferred (`bound`), or every candidate is counted
// and judged in full (`none`). Both choose alike.
enum class Pruning { bound, none };

// The best candidate of the list, or none.
std::optional<Choice> best_candidate_with(const RunContext& run, std::span<const Part> parts, const Scope& scope,
                                          std::size_t first, std::size_t last, const faults::Faults& current,
                                          std::span<const Moves> candidates, bool tune_clash,
                                          Pruning pruning = Pruning::bound);
// No applicable line tells the two censuses apart.
bool grade_decides_tie(const faults::Faults& a, const faults::Faults& b, const Scope& scope);

}  // namespace harmony_core::engine::voice_leading_stage::search
