#pragma once
// Moves a very high voice 0 an octave down under a high melody.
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

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cliff_replay {

// The pass's arguments, borrowed for one call.
struct BasicTriads3vAboveCliffReplayArgs {
  std::optional<double> aboveVoiceCount;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Moves a very high voice 0 an octave down under a high melody.
void run_basic_triads_3v_above_cliff_replay(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                            std::size_t voice_count, const BasicTriads3vAboveCliffReplayArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cliff_replay
