#pragma once
// Re-chooses stacks that hold harsh close intervals.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vAboveSoftRedistributionCleanupArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double cap = 0;
};

// Re-chooses stacks that hold harsh close intervals.
void run_output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSoftRedistributionCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_soft_redistribution_cleanup
