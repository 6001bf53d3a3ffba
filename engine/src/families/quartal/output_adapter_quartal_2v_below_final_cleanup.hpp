#pragma once
// Final cleanup of the two quartal voices below the melody. The pass tests by
// itself whether it applies and leaves the voices unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup {

struct Quartal2vBelowFinalCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<double> maxPitch;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

void apply_output_adapter_quartal_2v_below_final_cleanup(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                         std::size_t voice_count,
                                                         const Quartal2vBelowFinalCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup
