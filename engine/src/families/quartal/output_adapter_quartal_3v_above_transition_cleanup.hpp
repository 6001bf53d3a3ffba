#pragma once
// Transition cleanup of the softly redistributed three-voice shape.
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

namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal3vAboveTransitionCleanupArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMaxAboveHeadroom = 0;
  double cap = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Transition cleanup of the softly redistributed three-voice shape.
void run_output_adapter_quartal_3v_above_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Quartal3vAboveTransitionCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup
