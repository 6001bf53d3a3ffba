#pragma once
// Window-based cleanup of three voices with one above the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vBothCleanupArgs {
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  double cap = 0;
};

// Window-based cleanup of three voices with one above the melody.
void run_output_adapter_smooth_pop_3v_both_cleanup_passes(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count,
                                                          const SmoothPop3vBothCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup
