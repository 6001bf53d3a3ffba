#pragma once
// Thins harmony notes packed on one side of the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_pass_values.hpp"
#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_same_side_density_cleanup {

// The pass's arguments, borrowed for one call.
struct SameSideDensityCleanupArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Thins harmony notes packed on one side of the melody.
void run_output_adapter_same_side_density_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       std::size_t voice_count, const SameSideDensityCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_same_side_density_cleanup
