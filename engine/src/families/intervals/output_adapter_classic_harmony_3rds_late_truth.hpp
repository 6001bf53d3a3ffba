#pragma once
// Re-checks each position against the preferred third truth.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth {

// The pass's arguments, borrowed for one call.
struct ClassicHarmony3rdsLateTruthArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-checks each position against the preferred third truth.
void apply_classic_harmony_3rds_late_truth_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                std::size_t voice_count, const ClassicHarmony3rdsLateTruthArgs& args);

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_late_truth
