#pragma once
// The judgement of a bass line: a reward for each move between two bass
// pitches and for the chord member that a bass pitch is.

#include <string_view>
#include <tuple>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::bass_line_scoring {

struct BassMotionContext {
  double prevBass = 0;
  double currBass = 0;
  friend bool operator==(const BassMotionContext&, const BassMotionContext&) = default;
};

// Reward of the bass move d = to - from (octaves 4, repeats -8, sevenths and
// tritones -5, steps and fourths/fifths best).
double interval_reward(double from, double to);
// Reward of the bass pitch's chord member over the root pitch class: root 8,
// fifth 4, third 1, anything else -2.
double chord_member_reward(double bass, double root);

double score_bass_motion(const BassMotionContext& context);
// The interval reward of the move plus the chord-member reward of the new bass.
double score_bass_transition(double prev_bass, double bass, double root);

}  // namespace harmony_core::engine::bass_line_scoring

template <>
struct tsr::json::RecordDef<harmony_core::engine::bass_line_scoring::BassMotionContext> {
  using T = harmony_core::engine::bass_line_scoring::BassMotionContext;
  static constexpr std::string_view name = "struct BassMotionContext";
  static constexpr auto fields = std::make_tuple(field("prevBass", &T::prevBass), field("currBass", &T::currBass));
  static constexpr auto array_form = ArrayForm::Exact;
};
