#pragma once
// Joint voicing of two harmony voices: their pitches re-chosen together,
// position by position, by a small dynamic programme over pitch pairs.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::joint_voicing {

// The stage's context, borrowed for one call.
struct JointVoicingContext {
  std::span<const types::Note> melodyNotes;
  std::string_view placement;
  std::span<const double> scalePitchClasses;
  std::span<const std::optional<std::vector<double>>> chordPitchClassesByPosition;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double tonic = 0;
  double lowerBound = 0;
};

// The chord of one position: root, optional third and fifth, and its distinct
// pitch classes in order.
struct ChordPcs {
  double root = 0;
  std::optional<double> third;
  std::optional<double> fifth;
  std::vector<double> pcs;
};

// The chord at `position`, or the major triad on the tonic when the position
// has no pitch classes.
ChordPcs resolve_chord_pcs(std::size_t position,
                           std::span<const std::optional<std::vector<double>>> chord_pitch_classes_by_position,
                           double tonic);

// One voice's candidate pitches: the chord tones in [lower, upper], then (with
// `add_steps`) the scale steps within a whole tone of the previous pitch.
std::vector<double> voice_pitch_candidates(std::span<const double> chord_pcs, bool add_steps,
                                           std::span<const double> scale_pcs, double previous, double lower,
                                           double upper);

// The score of the pair (low, high) against melody pitch `melody` at a note
// starting at `start` (higher is better).
double score_pair(double low, double high, double melody, double start, const ChordPcs& chord);

// The score of moving from pair `from` to pair `to` while the melody moves by
// `melody_delta`; `held_before` says which voice held into `from`.
double score_move(std::pair<double, double> from, std::pair<double, double> to, double melody_delta,
                  std::pair<bool, bool> held_before);

// Re-chooses the pitches of voices 0 and 1 over the first
// min(notes of voice 0, notes of voice 1, melody notes) positions. Changes
// nothing unless there are exactly two voices.
void run_joint_voicing_stage(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
                             const JointVoicingContext& context);

}  // namespace harmony_core::engine::joint_voicing
