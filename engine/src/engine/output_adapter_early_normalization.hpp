#pragma once
// Folds harmony notes by octaves into each voice's window.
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

namespace harmony_core::engine::output_adapter_early_normalization {

// The pass's arguments, borrowed for one call.
struct EarlyNormalizationArgs {
  std::optional<double> aboveVoiceCount;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<std::string_view> preset;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMaxBelow = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Folds harmony notes by octaves into each voice's window.
void run_output_adapter_early_normalization_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                   std::size_t voice_count, const EarlyNormalizationArgs& args);

}  // namespace harmony_core::engine::output_adapter_early_normalization
