#pragma once
// Replaces the three notes at each position by an open stack of fourths.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack {

// The pass's arguments, borrowed for one call.
struct Quartal3vAboveOpenStackArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMaxAbove = 0;
};

// Replaces the three notes at each position by an open stack of fourths.
void apply_quartal_3v_above_open_stack(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       std::size_t voice_count, const Quartal3vAboveOpenStackArgs& args);

}  // namespace harmony_core::engine::final_pass_quartal_3v_above_open_stack
