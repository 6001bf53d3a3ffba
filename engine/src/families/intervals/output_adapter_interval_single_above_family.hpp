#pragma once
// Re-chooses the single voice above the melody for its interval.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_interval_single_above_family {

// The pass's arguments, borrowed for one call.
struct IntervalSingleAboveArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the single voice above the melody for its interval.
void run_output_adapter_interval_single_above_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const IntervalSingleAboveArgs& args);

}  // namespace harmony_core::engine::output_adapter_interval_single_above_family
