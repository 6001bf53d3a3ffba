#pragma once
// Moves voices toward chord tones.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish {

// The pass's arguments, borrowed for one call.
struct SmoothPopThreeVoiceChordTonePolishArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
};

// Moves voices toward chord tones.
void run_output_adapter_smooth_pop_three_voice_chord_tone_polish_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopThreeVoiceChordTonePolishArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_three_voice_polish
