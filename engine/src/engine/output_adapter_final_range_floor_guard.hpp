#pragma once
// Moves harmony notes by octaves onto their floors and under their ceilings.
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

namespace harmony_core::engine::output_adapter_final_range_floor_guard {

// The pass's arguments, borrowed for one call.
struct FinalRangeFloorGuardArgs {
  std::optional<double> aboveVoiceCount;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchBassQuartal3vBelow = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveStrictParallel = 0;
};

// Moves harmony notes by octaves onto their floors and under their ceilings.
void run_output_adapter_final_range_floor_guard_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                     const FinalRangeFloorGuardArgs& args);

}  // namespace harmony_core::engine::output_adapter_final_range_floor_guard
