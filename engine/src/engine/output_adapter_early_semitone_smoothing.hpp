#pragma once
// Shifts harmony notes a semitone or a major seventh from the melody to a clash-free pitch.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_early_semitone_smoothing {

// The pass's arguments, borrowed for one call.
struct EarlySemitoneSmoothingArgs {
  std::optional<double> aboveVoiceCount;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Shifts harmony notes a semitone or a major seventh from the melody to a clash-free pitch.
void run_output_adapter_early_semitone_smoothing_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                        std::size_t voice_count,
                                                        const EarlySemitoneSmoothingArgs& args);

}  // namespace harmony_core::engine::output_adapter_early_semitone_smoothing
