#pragma once
// Rewrites the two voices as open thirds around the melody.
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

namespace harmony_core::engine::output_adapter_open_harmony_3rds_2v_both {

// The pass's arguments, borrowed for one call.
struct OpenHarmony3rds2vBothArgs {
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<std::string_view> openThirdsOrientation;
};

// Rewrites the two voices as open thirds around the melody.
void apply_open_harmony_3rds_2v_both_final_pass_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                        std::size_t voice_count, const OpenHarmony3rds2vBothArgs& args);

}  // namespace harmony_core::engine::output_adapter_open_harmony_3rds_2v_both
