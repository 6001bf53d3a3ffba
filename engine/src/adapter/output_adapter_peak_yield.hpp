#pragma once
// Phrase-peak yield: at the melody's phrase peaks the harmony makes room for
// the melody.

#include <cstddef>
#include <span>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_peak_yield {

// The pass's arguments, borrowed for one call.
struct PeakYieldArgs {
  std::vector<bool> peaks;  // per melody note
  std::span<const std::vector<double>> chordPitchClasses;  // per melody note
  std::span<const types::Note> melodyNotes;
  bool enabled = false;
};

// One phrase-peak flag per melody note, from the phrase-end note indices and
// a fallback phrase length in beats.
std::vector<bool> compute_phrase_peaks(const std::vector<types::Note>& melody,
                                       const std::vector<std::size_t>& phrase_ends, double fallback_length);

void run_peak_yield_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const PeakYieldArgs& args);

}  // namespace harmony_core::engine::output_adapter_peak_yield
