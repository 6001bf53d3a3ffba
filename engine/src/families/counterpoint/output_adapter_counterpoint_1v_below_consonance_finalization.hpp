#pragma once
// Last consonance check of the counter voice against the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_consonance_finalization {

// The pass's arguments, borrowed for one call.
struct Counterpoint1vBelowConsonanceArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double belowVoice0Ceiling = 0;
};

// What the consonance score of one pitch reads.
struct ConsonanceScoreInput {
  double melody = 0;
  std::span<const double> chord;
  std::optional<double> previous;  // the counter-voice's previous pitch
  double previousMelody = 0;
  std::span<const double> history;  // up to eight earlier counter pitches
};

// Higher is better: the interval under the melody, chord membership, motion and variety.
double consonance_score(const ConsonanceScoreInput& in, double pitch);

// Last consonance check of the counter voice against the melody.
void run_output_adapter_counterpoint_1v_below_consonance_finalization_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint1vBelowConsonanceArgs& args);

// A candidate's score replaces the best so far only when it is more than 3 higher (the
// first candidate always beats a best of minus infinity; a NaN score never wins).
bool beats(double score, double best);

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_consonance_finalization
