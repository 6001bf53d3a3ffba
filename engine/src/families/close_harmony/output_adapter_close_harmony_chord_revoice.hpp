#pragma once
// Re-voices the chords by psychoacoustic scoring. Closes wide stacks under the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_chord_revoice {

// The pass's arguments, borrowed for one call.
struct CloseHarmonyChordRevoiceArgs {
  std::optional<double> harmonyMinPitchBass;
  std::optional<double> ceiling;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<std::span<const double>> scalePitchClasses;
};

// The pass's arguments, borrowed for one call.
struct CloseHarmonyCompactionArgs {
  std::optional<double> harmonyMinPitchBass;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
};

// Re-voices the chords by psychoacoustic scoring.
void run_close_harmony_chord_revoice_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                          std::size_t voice_count, const CloseHarmonyChordRevoiceArgs& args);

// Closes wide stacks under the melody.
void run_close_harmony_compaction_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       std::size_t voice_count, const CloseHarmonyCompactionArgs& args);

}  // namespace harmony_core::engine::output_adapter_close_harmony_chord_revoice
