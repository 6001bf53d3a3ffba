#pragma once
// The VL1 voicing pass and the VL1 part order of "basic-triads" with three
// voices around the melody.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "families/full_chords/vl1_voicing.hpp"
#include "harmony_core/types.hpp"
#include "planning/cadence_detector.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing {

// The arguments of both passes, borrowed for one call.
struct FullChordsVl1Args {
  vl1_voicing::Vl1Voicing switches;
  std::span<const types::Note> melody;
  std::span<const cadence_detector::PhraseBoundary> phrase_boundaries;
  std::optional<std::span<const std::vector<double>>> chord_pcs;  // per position, when known
  std::optional<std::span<const double>> chord_roots;
  std::optional<std::span<const std::string>> chord_qualities;
  double tonic = 0;
  std::optional<std::string> meter;
};

void run_full_chords_vl1_voicing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                      std::size_t voice_count, const FullChordsVl1Args& args);

// Restores the parts' top-to-bottom order at every onset.
void run_full_chords_vl1_part_order(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                    std::size_t voice_count, const FullChordsVl1Args& args);

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing
