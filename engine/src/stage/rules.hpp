#pragma once
// The kept-rule record of one level run: the engine range of the run's
// starting parts and the freezes the run builds from its input.

#include <optional>

#include "stage/engine_shape.hpp"
#include "stage/freezes.hpp"
#include "stage/risers.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

struct RunRules {
  std::optional<engine_shape::RangeRef> engine_range;
  // The risers rule keeps its cache and counters while candidates are judged.
  mutable std::optional<risers::RisersRun> risers;
  // Filled by the level run; an empty slot is a gate that does not apply.
  search::Freezes freezes;
};

}  // namespace harmony_core::engine::voice_leading_stage::rules
