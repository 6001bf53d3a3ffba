#pragma once
// Softens augmented triads sounding between melody and harmony.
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

namespace harmony_core::engine::output_adapter_augmented_vertical_soften {

// The pass's arguments, borrowed for one call.
struct AugmentedVerticalSoftenArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Softens augmented triads sounding between melody and harmony.
void run_output_adapter_augmented_vertical_soften_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       const AugmentedVerticalSoftenArgs& args);

}  // namespace harmony_core::engine::output_adapter_augmented_vertical_soften
