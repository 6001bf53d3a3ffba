#pragma once
// Separates same-side voices a whole tone apart in the upper register.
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

namespace harmony_core::engine::final_pass_smooth_pop_upper_m2_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPopUpperSameSideM2CleanupArgs {
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<double> aboveVoiceCount;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Separates same-side voices a whole tone apart in the upper register.
void apply_smooth_pop_upper_same_side_m2_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                 std::size_t voice_count,
                                                 const SmoothPopUpperSameSideM2CleanupArgs& args);

}  // namespace harmony_core::engine::final_pass_smooth_pop_upper_m2_cleanup
