#pragma once
// The smooth-pop final semitone gate and the harsh contacts of the global
// machine-clear harshness analysis for voices above the melody.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate {

// The gate's arguments, borrowed for one call.
struct SmoothPopAboveSemitoneGateArgs {
  std::optional<double> aboveVoiceCount;
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<std::string_view> preset;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
};

// One harsh contact: a melody-note index and a voice index.
struct HarshContact {
  std::size_t noteIndex = 0;
  std::size_t voiceIndex = 0;
};

bool needs_final_smooth_pop_above_semitone_safety(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                  std::size_t voice_count, const SmoothPopAboveSemitoneGateArgs& args);

std::vector<HarshContact> smooth_pop_above_machine_clear_harshness_issues(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopAboveSemitoneGateArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_final_semitone_gate
