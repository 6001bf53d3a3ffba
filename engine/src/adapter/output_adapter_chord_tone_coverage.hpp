#pragma once
// Chord-tone coverage: moves harmony notes onto chord tones that no part sounds.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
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

// The presets the pass serves: "basic-triads" only.
bool is_chord_tone_coverage_preset(std::optional<std::string_view> preset);

// The process-wide switch: on unless QV_NO_CHORD_COVERAGE is "1".
bool chord_tone_coverage_enabled();

// Returns the number of notes it moved.
std::size_t run_chord_tone_coverage_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                         const ChordToneCoverageArgs& args);

}  // namespace harmony_core::engine::output_adapter_chord_tone_coverage
