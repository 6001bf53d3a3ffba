#pragma once
// Moves notes outside the adaptive range onto a triad tone inside it.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_1v_below_out_of_range_rescue {

// The pass's arguments, borrowed for one call.
struct BasicTriads1vBelowOutOfRangeRescueArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Moves notes outside the adaptive range onto a triad tone inside it.
void run_basic_triads_1v_below_out_of_range_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                   std::size_t voice_count,
                                                   const BasicTriads1vBelowOutOfRangeRescueArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_below_out_of_range_rescue
