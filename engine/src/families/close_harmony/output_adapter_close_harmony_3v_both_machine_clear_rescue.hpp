#pragma once
// Re-chooses voices 1 and 2 at harsh contacts.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_both_machine_clear_rescue {

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vBothMachineClearRescueArgs {
  std::optional<double> aboveVoiceCount;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
};

// Re-chooses voices 1 and 2 at harsh contacts.
void run_output_adapter_close_harmony_3v_both_machine_clear_rescue(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vBothMachineClearRescueArgs& args);

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_both_machine_clear_rescue
