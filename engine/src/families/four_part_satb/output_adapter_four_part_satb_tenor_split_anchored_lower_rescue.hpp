#pragma once
// Holds the lower voice where the two voices would move in parallel perfects.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_tenor_split_anchored_lower_rescue {

// The pass's arguments, borrowed for one call.
struct TenorSplitAnchoredLowerRescueArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<std::string_view> resolvedFourPartRole;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
};

// Holds the lower voice where the two voices would move in parallel perfects.
void run_final_satb_tenor_split_anchored_lower_rescue(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count,
                                                      const TenorSplitAnchoredLowerRescueArgs& args);

}  // namespace harmony_core::engine::output_adapter_four_part_satb_tenor_split_anchored_lower_rescue
