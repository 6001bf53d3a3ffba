#pragma once
// Re-chooses the pair around the melody from chord-tone pools.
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

namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct CloseHarmony2vBothCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveHeadroom = 0;
};

// Re-chooses the pair around the melody from chord-tone pools.
void run_output_adapter_close_harmony_2v_both_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony2vBothCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_both_cleanup
