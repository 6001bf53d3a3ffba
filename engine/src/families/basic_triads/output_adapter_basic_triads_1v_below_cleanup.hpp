#pragma once
// Re-chooses the single voice below the melody among triad candidates.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_1v_below_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads1vBelowCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBassStrictTriads = 0;
};

// The chord of one position: classes, root and fifth, each when known.
struct BelowChordAtPosition {
  std::optional<std::vector<double>> pitchClasses;
  std::optional<double> root;
  std::optional<double> fifth;
};

// The chord of position i at time t: the position's own classes (a triad of
// its root and quality when it has a root), else the last chord state that
// yields a chord up to t + 0.01.
BelowChordAtPosition below_chord_at(const BasicTriads1vBelowCleanupArgs& args, std::size_t i, double t);

// Whether the cheapest line saves enough over the existing one: at least 12.
bool line_saving_accepts(double current_cost, double best_cost);

// Re-chooses the single voice below the melody among triad candidates.
void run_output_adapter_basic_triads_1v_below_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads1vBelowCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_below_cleanup
