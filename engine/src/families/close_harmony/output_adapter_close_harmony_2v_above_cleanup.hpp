#pragma once
// Re-chooses the pair above the melody by the sequence optimizer.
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

namespace harmony_core::engine::output_adapter_close_harmony_2v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct CloseHarmony2vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMaxAboveHeadroom = 0;
  double harmonyMaxAboveStrictParallel = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the pair above the melody by the sequence optimizer.
void run_output_adapter_close_harmony_2v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony2vAboveCleanupArgs& args);

// The optimizer's path is written when it saves at least 18; a pair that still rubs against
// the melody takes its best local alternative when that is at least 8 cheaper.
bool adopts_sequence(double improvement);
bool local_change_pays(double present, double best);

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_above_cleanup
