#pragma once
// Re-chooses the three-note stacks of the soft-redistributed above shape.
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

namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vAboveSoftRedistributedStackCleanupArgs {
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
};

// Re-chooses the three-note stacks of the soft-redistributed above shape.
void apply_smooth_pop_3v_above_soft_redistributed_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vAboveSoftRedistributedStackCleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_smooth_pop_3v_above_stack_cleanup
