#pragma once
// Chord-tone coverage: moves harmony notes onto chord tones that no part sounds.

#include <optional>
#include <span>
#include <vector>

#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_chord_tone_coverage {

// The pass's arguments, borrowed for one call.
struct ChordToneCoverageArgs {
  std::span<const std::vector<double>> chordPcsByPosition;  // per melody position
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::optional<double>>> rootPcByPosition;
  double minPitch = 0;
  double maxPitch = 0;
  bool enabled = false;
};

// Returns the number of notes it moved.
std::size_t run_chord_tone_coverage_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                         const ChordToneCoverageArgs& args);

}  // namespace harmony_core::engine::output_adapter_chord_tone_coverage
