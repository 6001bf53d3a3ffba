#pragma once
// Restores the chord-tone coverage of three-voice stacks.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_coverage_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads3vCoverageCleanupArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Restores the chord-tone coverage of three-voice stacks.
void run_output_adapter_basic_triads_3v_coverage_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vCoverageCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_coverage_cleanup
