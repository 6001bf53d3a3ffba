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

namespace harmony_core::engine::output_adapter_basic_triads_1v_above_transition_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads1vAboveTransitionCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveStrictParallel = 0;
};

// Cost of a leap of L semitones of the line.
double above_leap_cost(double L);

// Cost of the step from pitch a over melody mi to pitch b over melody mj.
double above_transition_cost(double a, double mi, double b, double mj);

// Whether the optimizer's path is adopted: an improvement of at least 14, or
// at least 8 when the path has fewer octave leaps than the present line.
bool transition_path_accepts(double improvement, bool fewer_octave_leaps);

// Re-chooses the single line above the melody by the sequence optimizer.
void run_output_adapter_basic_triads_1v_above_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads1vAboveTransitionCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_above_transition_cleanup
