#pragma once
// Re-chooses both voices above the melody per note.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads2vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Re-chooses both voices above the melody per note.
void run_output_adapter_basic_triads_2v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads2vAboveCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup
