#pragma once
// Re-picks the voice from perfect-interval candidates above the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_power_chords_single_above_cleanup {

// The pass's arguments, borrowed for one call.
struct PowerChordsSingleAboveArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Re-picks the voice from perfect-interval candidates above the melody.
void run_output_adapter_power_chords_single_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const PowerChordsSingleAboveArgs& args);

// The cost of pitch x at a position whose current pitch is `current` over
// `melody` (lower is better; +inf where x is not admissible).
double power_chords_above_position_cost(double x, double current, double melody, double floor, double ceiling,
                                        std::optional<std::span<const double>> scale);

}  // namespace harmony_core::engine::output_adapter_power_chords_single_above_cleanup
