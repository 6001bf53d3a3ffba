#pragma once
// The shared chooser of the finishing passes that re-choose one voice note by
// note: the cheapest line through per-position candidate pitches under a
// caller's node and transition costs (a Viterbi search), with a fixed 1e-6
// tolerance on every comparison of totals so that near-ties keep the earlier
// candidate. It also prices the voice's current line with the same costs.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::final_pass_sequence_optimizer {

// Cost of `pitch` at `position`; a non-finite cost forbids the pitch there.
using NodeCost = std::function<double(std::size_t position, double pitch)>;
// Cost of the step from `previous_pitch` at `previous_position` to `pitch` at `position`.
using TransitionCost =
    std::function<double(std::size_t previous_position, std::size_t position, double previous_pitch, double pitch)>;

struct FinalPassSequenceResult {
  std::optional<std::vector<double>> bestPath;  // one pitch per position; none without a finite line
  double bestPathScore = 0;                     // +inf without a line
  double currentPathScore = 0;                  // +inf without positions
  double improvement = 0;                       // currentPathScore - bestPathScore; 0 without a line
  friend bool operator==(const FinalPassSequenceResult&, const FinalPassSequenceResult&) = default;
};

// `current` must hold at least one pitch per position (extra ones are
// ignored); a shorter line is a caller error and panics. The cost functions
// are called in a fixed order: position 0 node costs in candidate order; at
// each later position, per candidate its node cost and then, when finite, one
// transition per previous candidate with a finite total; then the current
// line, position by position (node cost, then transition).
FinalPassSequenceResult optimize_final_pass_sequence(const std::vector<std::vector<double>>& candidates,
                                                     const std::vector<double>& current, const NodeCost& node_cost,
                                                     const TransitionCost& transition_cost);

}  // namespace harmony_core::engine::final_pass_sequence_optimizer

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::final_pass_sequence_optimizer::FinalPassSequenceResult> {
  using T = harmony_core::engine::final_pass_sequence_optimizer::FinalPassSequenceResult;
  static constexpr std::string_view name = "struct FinalPassSequenceResult";
  static constexpr auto fields =
      std::make_tuple(nullable_field("bestPath", &T::bestPath), field("bestPathScore", &T::bestPathScore),
                      field("currentPathScore", &T::currentPathScore), field("improvement", &T::improvement));
};

}  // namespace tsr::json
