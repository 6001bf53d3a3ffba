#pragma once
// The counter-melody composer: a new line against the melody over the
// planned chords.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::counter_melody_composer {

// The composer's input, borrowed for one call.
struct CounterMelodyInput {
  std::span<const types::Note> melody;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  std::span<const double> scalePitchClasses;
  std::string_view placement;
  double minPitch = 0;
  double maxPitch = 0;
  double beatsPerMeasure = 4;
  std::optional<std::span<const double>> phraseBoundaries;
};

std::vector<types::Note> compose_counter_melody(const CounterMelodyInput& input);

}  // namespace harmony_core::engine::counter_melody_composer
