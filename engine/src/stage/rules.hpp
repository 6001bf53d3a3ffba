#pragma once
// The kept-rule record of one level run, as far as the fault census reads
// it: the engine range of the run's starting parts.

#include <optional>

#include "stage/engine_shape.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

struct RunRules {
  std::optional<engine_shape::RangeRef> engine_range;
};

}  // namespace harmony_core::engine::voice_leading_stage::rules
