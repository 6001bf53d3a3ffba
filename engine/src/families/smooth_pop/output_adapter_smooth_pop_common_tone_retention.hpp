#pragma once
// Keeps common tones in the same voice across chord changes.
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

namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention {

// The pass's arguments, borrowed for one call.
struct SmoothPopCommonToneRetentionArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  double harmonyMinPitchBass = 0;
};

// Keeps common tones in the same voice across chord changes.
void run_smooth_pop_common_tone_retention_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               std::size_t voice_count, const SmoothPopCommonToneRetentionArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_common_tone_retention
