#pragma once
// Re-voices positions flagged harsh for two voices below the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_below_harshness_rescue {

// The pass's arguments, borrowed for one call.
struct BasicTriads2vBelowHarshnessRescueArgs {
  std::optional<double> tonic;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> stackPreset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-voices positions flagged harsh for two voices below the melody.
void run_basic_triads_2v_below_harshness_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                std::size_t voice_count,
                                                const BasicTriads2vBelowHarshnessRescueArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_below_harshness_rescue
