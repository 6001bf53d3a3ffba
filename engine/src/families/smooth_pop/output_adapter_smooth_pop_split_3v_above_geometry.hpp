#pragma once
// Re-places the three voices per note as a split geometry.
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

namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry {

// The pass's arguments, borrowed for one call.
struct SmoothPopSplit3vAboveGeometryArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double aboveCap = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Re-places the three voices per note as a split geometry.
void run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopSplit3vAboveGeometryArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry
