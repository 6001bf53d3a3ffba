#pragma once
// Cleans up the pair above the melody by a per-note candidate search.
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

namespace harmony_core::engine::output_adapter_quartal_2v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal2vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::size_t> bassVoiceIdx;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Cleans up the pair above the melody by a per-note candidate search.
void run_output_adapter_quartal_2v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count, const Quartal2vAboveCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_quartal_2v_above_cleanup
