#pragma once
// Re-chooses the above stacks by the sequence optimizer and local repairs.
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

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vAboveSequenceCleanupArgs {
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<double> aboveVoiceCount;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMaxAboveHeadroom = 96;
};

// Re-chooses the stacks of two voices above the melody and one below along
// the whole line, then repairs single notes stage by stage.
void run_output_adapter_smooth_pop_3v_above_sequence_cleanup_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSequenceCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup
