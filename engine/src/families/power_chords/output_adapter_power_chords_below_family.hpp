#pragma once
// Locks harmony notes back onto the scale for the octaves-and-fifths texture. Re-chooses the voice below the melody
// from perfect-interval candidates. Re-chooses the pair below the melody by its optimisation. Each pass tests by itself
// whether it applies and leaves the voices unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_power_chords_below_family {

// The pass's arguments, borrowed for one call.
struct PowerChordsDiatonicScaleLockArgs {
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
};

// The pass's arguments, borrowed for one call.
struct PowerChordsBelowArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
};

// Locks harmony notes back onto the scale for the octaves-and-fifths texture.
void run_output_adapter_power_chords_diatonic_scale_lock_rescue(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChordsDiatonicScaleLockArgs& args);

// Re-chooses the voice below the melody from perfect-interval candidates.
void run_output_adapter_power_chords_single_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChordsBelowArgs& args);

// Re-chooses the pair below the melody by its optimisation.
void run_output_adapter_power_chords_pair_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChordsBelowArgs& args);

}  // namespace harmony_core::engine::output_adapter_power_chords_below_family
