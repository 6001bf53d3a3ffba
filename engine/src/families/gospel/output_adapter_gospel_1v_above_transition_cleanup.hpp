#pragma once
// Re-chooses the single line above the melody by the sequence optimizer.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_gospel_1v_above_transition_cleanup {

// The pass's arguments, borrowed for one call.
struct Gospel1vAboveTransitionCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// The cost of a move of `d` semitones above the melody.
double upper_leap_cost(double d);
// The extra cost of a step in the repair sweeps.
double repair_surcharge(double d);

// Re-chooses the single line above the melody by the sequence optimizer.
void run_output_adapter_gospel_1v_above_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Gospel1vAboveTransitionCleanupArgs& args);

// The chosen line replaces the present one when it saves at least 10 where the present
// line has a severe clash, otherwise 12 where it has a mild clash or a non-chord note,
// otherwise 14. A NaN saving never adopts.
bool adopts_line(double improvement, bool severe_clash, bool mild_clash_or_non_chord);

}  // namespace harmony_core::engine::output_adapter_gospel_1v_above_transition_cleanup
