/*
 * Scores how well a melody note's continuation, the chord and the bass fit together. The current
 * pitch is first tested as a tendency tone; if it is one, the reward depends on whether the next
 * note reaches the expected degree and on how strongly the chord root supports that. Any other
 * note is rewarded only for a move of one or two semitones, scaled by the motion of the bass.
 * Without a next note the lookahead score is 0.
 */
#include "voicing/melody_expectation.hpp"

#include <cmath>
#include <string_view>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::melody_expectation {

namespace {

// The second remainder lifts negative differences into 0 to 11: pitch 2 over tonic 9 gives -7,
// then 5.
double degree(double pitch, double tonic) { return jsmath::js_rem12(jsmath::js_rem12(pitch - tonic) + 12.0); }

// Chord-root degrees that support a tendency tone's resolution: 2 for the
// primary degrees, 1 for the secondary ones, 0 otherwise.
int support_of(std::string_view type, double root_degree) {
  const auto is = [root_degree](double a, double b) { return root_degree == a || root_degree == b; };
  if (type == "leading-tone") return is(7, 11) ? 2 : (is(2, 5) ? 1 : 0);
  if (type == "supertonic") return is(7, 0) ? 2 : (is(5, 2) ? 1 : 0);
  if (type == "raised-four") return is(2, 7) ? 2 : (root_degree == 0 ? 1 : 0);
  if (type == "lowered-seven") return is(5, 10) ? 2 : (is(0, 2) ? 1 : 0);
  return 0;
}

// The bass's answer to a melody moving in `melody_direction`.
double bass_factor(std::string_view melody_direction, double prev_bass, double current_bass) {
  const double b = current_bass - prev_bass;
  if (b == 0) return 2;
  const std::string_view bass_direction = b > 0 ? "ascending" : (b < 0 ? "descending" : "");
  // Whatever does not match the melody's direction scores 4, including a NaN bass difference,
  // which leaves the direction empty.
  return !bass_direction.empty() && bass_direction == melody_direction ? 1 : 4;
}

}  // namespace

// `currentDegree` receives a scale step number, while `expectedResolution` is in semitones: pitch
// 71 over tonic 0 is degree 11 and yields step 7, target 0 and pitch 72. Degrees 6 and 10 count
// only outside minor.
std::optional<TendencyTone> get_tendency_tone(bool is_minor, double melody_pitch, double tonic) {
  const double d = degree(melody_pitch, tonic);
  if (d == 11) return TendencyTone{"leading-tone", 7, 0, melody_pitch + 1, 1.0};
  if (d == 2) return TendencyTone{"supertonic", 2, 0, melody_pitch - 2, 0.6};
  if (!is_minor && d == 6) return TendencyTone{"raised-four", 4, 7, melody_pitch + 1, 0.8};
  if (!is_minor && d == 10) return TendencyTone{"lowered-seven", 7, 5, melody_pitch - 5, 0.5};
  return std::nullopt;
}

std::optional<StepwiseMotion> get_stepwise_motion(double from_pitch, double to_pitch) {
  const double s = std::fabs(to_pitch - from_pitch);
  if (s < 1 || s > 2) return std::nullopt;
  return StepwiseMotion{from_pitch < to_pitch ? "ascending" : "descending", s, s == 1 ? 0.5 : 0.4};
}

double score_melody_lookahead(const MelodyLookaheadContext& context) {
  if (!context.nextPitch) return 0;
  const double next = *context.nextPitch;
  const double e = next - context.currentPitch;
  const bool has_bass = context.prevBassNote && context.currentBassNote;
  const auto tendency = get_tendency_tone(context.isMinor, context.currentPitch, context.tonic);

  if (!tendency) {
    const auto step = get_stepwise_motion(context.currentPitch, next);
    if (!step) return 0;
    // Without both bass notes the factor is 0, so a plain step earns nothing. A semitone up
    // against a falling bass earns 0.5 * 4 = 2.
    const double beta = has_bass ? bass_factor(step->direction, *context.prevBassNote, *context.currentBassNote) : 0;
    return step->strength * beta;
  }

  const double next_degree = degree(next, context.tonic);
  const double root_degree = degree(context.currentChordRoot, context.tonic);
  // Compared by degree, so a resolution in any octave counts; `resolutionPitch` is not consulted
  // here.
  const bool resolves = next_degree == tendency->expectedResolution;
  const double s = tendency->strength;
  const int support = support_of(tendency->type, root_degree);
  double result = 0;
  if (support == 2) {
    result = resolves ? s * 15 : 2 * s;
  } else if (support == 1) {
    result = resolves ? s * 15 * 0.5 : 2 * s * 0.5;
  } else {
    result = resolves ? 2 : 0;
  }
  // The bass only adds to a reward already earned, and only when both lines move. A leading tone
  // that resolves over a primary root earns 15, and a falling bass makes it 17.
  if (result > 0 && has_bass && e != 0) {
    const double b = *context.currentBassNote - *context.prevBassNote;
    if (b != 0) result += (e > 0 && b < 0) || (e < 0 && b > 0) ? 2 : 1;
  }
  return result;
}

double score_stepwise_support(const StepwiseSupportContext& context) {
  if (!context.prevBassNote || !context.currentBassNote) return 0;
  return bass_factor(context.melodyDirection, *context.prevBassNote, *context.currentBassNote);
}

}  // namespace harmony_core::engine::melody_expectation
