#pragma once
// Moves a bass that doubles the melody's pitch class onto the chord root.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_bass_deshadow {

// The pass's arguments, borrowed for one call.
struct BasicTriadsBassDeshadowArgs {
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<double> harmonyMinPitchBass;
};

// The pitches of class `pc` from floor to ceiling, both inclusive, ascending
// (kept within the MIDI range).
std::vector<double> pitches_of_pc(double pc, double floor, double ceiling);

// Moves a bass that doubles the melody's pitch class onto the chord root.
void run_basic_triads_bass_deshadow_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                         std::size_t voice_count, const BasicTriadsBassDeshadowArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_bass_deshadow
