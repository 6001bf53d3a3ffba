#pragma once
// The bass guard: where the lowest harmony voice sounds below the melody, it
// sounds a tone of the chord in force.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_bass_guard {

// The pass's arguments, borrowed for one call.
struct BassGuardArgs {
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::span<const types::Note> melodyNotes;
  double tonic = 0;
  bool enabled = false;  // the pass returns at once unless set
};

// The presets the guard serves.
bool is_bass_guard_preset(std::optional<std::string_view> preset);

// The process-wide switch: on unless QV_NO_BASS_GUARD is "1".
bool bass_guard_enabled();

// Moves a non-chord-tone lowest voice under the melody to the nearest
// acceptable root, fifth, third or other chord tone; changes pitches only.
void run_bass_guard_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const BassGuardArgs& args);

}  // namespace harmony_core::engine::output_adapter_bass_guard
