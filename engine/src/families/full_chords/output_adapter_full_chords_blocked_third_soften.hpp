#pragma once
// Replaces a chord third that the melody blocks with tritone exposure.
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

namespace harmony_core::engine::output_adapter_full_chords_blocked_third_soften {

// The pass's arguments, borrowed for one call.
struct FullChordsBlockedThirdSoftenArgs {
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<std::span<const double>> scalePitchClasses;
};

// 7 for "major" and "minor", 8 for "augmented", 6 for "diminished".
std::optional<double> fifth_interval(std::string_view quality);

// Replaces a chord third that the melody blocks with tritone exposure.
void run_output_adapter_full_chords_blocked_third_soften_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const FullChordsBlockedThirdSoftenArgs& args);

}  // namespace harmony_core::engine::output_adapter_full_chords_blocked_third_soften
