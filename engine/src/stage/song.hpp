#pragma once
// Builds the voice-leading stage's view of a request: the tune, one planned
// chord per tune note from the output's chord lists, the tonic, the meter,
// the part counts and the embellished tune notes.

#include <optional>
#include <string>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::input_adapter {
struct OracleInput;
}

namespace harmony_core::engine::voice_leading_stage::context {

// No song for an empty melody, a chord pitch-class list that does not hold
// one entry per melody note, or a preset the idiom declaration does not
// know. With `split` the parts above come from the engine's split, otherwise
// from the placement.
std::optional<model::Song> song(const input_adapter::OracleInput& request,
                                const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
                                const std::optional<std::vector<double>>& chord_roots,
                                const std::optional<std::vector<std::string>>& chord_qualities, bool split);

}  // namespace harmony_core::engine::voice_leading_stage::context
