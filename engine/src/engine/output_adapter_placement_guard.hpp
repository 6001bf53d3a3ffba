#pragma once
// Moves harmony notes on the wrong side of the melody or outside their adaptive range.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_placement_guard {

// The pass's arguments, borrowed for one call.
struct PlacementGuardArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> harmonyMaxAboveStrictParallel;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Moves harmony notes on the wrong side of the melody or outside their adaptive range.
void run_output_adapter_placement_guard_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               const PlacementGuardArgs& args);

}  // namespace harmony_core::engine::output_adapter_placement_guard
