/*
 * Scores a bass move by its interval and a bass pitch by its place over the chord root; a
 * transition adds the two.
 */
#include "voicing/bass_line_scoring.hpp"

#include <cmath>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::bass_line_scoring {

double interval_reward(double from, double to) {
  const double d = to - from;
  const double size = std::abs(d);
  // Tested before the reduction to 0..11, so only a single octave earns 4; a move of 24 reduces to
  // 0 and falls through to 2.
  if (size == 12) return 4;
  if (d == 0) return -8;
  const double ic = jsmath::js_rem12(size);
  if (ic == 11 || ic == 6 || ic == 10) return -5;
  if (ic == 1) return 8;
  if (ic == 2) return 10;
  if (ic == 3) return 6;
  if (ic == 4) return 5;
  if (ic == 5 || ic == 7) return 9;
  return 2;
}

double chord_member_reward(double bass, double root) {
  // Adding 12 keeps the difference from going negative: bass 43 over root 9 gives 7 - 9 + 12 = 10,
  // hence -2.
  const double rel = jsmath::js_rem12(jsmath::js_rem12(bass) - root + 12.0);
  if (rel == 0) return 8;
  if (rel == 7) return 4;
  if (rel == 4 || rel == 3) return 1;
  return -2;
}

double score_bass_motion(const BassMotionContext& context) { return interval_reward(context.prevBass, context.currBass); }

double score_bass_transition(double prev_bass, double bass, double root) {
  return interval_reward(prev_bass, bass) + chord_member_reward(bass, root);
}

}  // namespace harmony_core::engine::bass_line_scoring
