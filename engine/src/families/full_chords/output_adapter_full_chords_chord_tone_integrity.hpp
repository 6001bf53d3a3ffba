#pragma once
// Restores chord-tone integrity of the full-chords family.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity {

// The pass's arguments, borrowed for one call.
struct FullChordsChordToneIntegrityArgs {
  std::optional<std::string_view> presetToUse;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<double> aboveVoiceCount;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

// Restores chord-tone integrity of the full-chords family.
void run_output_adapter_full_chords_chord_tone_integrity_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const FullChordsChordToneIntegrityArgs& args);

}  // namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity
