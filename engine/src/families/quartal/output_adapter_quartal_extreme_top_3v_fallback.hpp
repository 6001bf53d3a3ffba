#pragma once
// Quartal extreme-top fallbacks: when the melody sits at the top of the
// range, plans that move voices below it are tried and kept when better.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_quartal_extreme_top_3v_fallback {

// The three-voice fallback's arguments, borrowed for one call.
struct QuartalExtremeTop3vArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Whether the two-voice split was applied.
bool try_apply_quartal_extreme_top_2v_above_split_fallback(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    std::span<const types::Note> melodyNotes,
    std::span<const output_adapter_chord_metadata::MetaChordState> chordStates, double tonic,
    double harmonyMinPitchBass, double harmonyMinPitchUpper, double maxPitch, bool hasTonic,
    std::optional<std::span<const double>> scalePitchClasses,
    const output_adapter_range_policy::OutputAdapterRangeContext& rangeContext);

// Whether a requested-placement plan was applied.
bool try_apply_quartal_extreme_top_3v_requested_placement_fallback(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const QuartalExtremeTop3vArgs& args);

}  // namespace harmony_core::engine::output_adapter_quartal_extreme_top_3v_fallback
