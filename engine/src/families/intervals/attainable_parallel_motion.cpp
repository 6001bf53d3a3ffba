/*
 * Prices one harmony step against the melody step it accompanies, and lists the pitches with which
 * a harmony line can follow the melody's direction. The two functions share no state and work from
 * signed pitch differences. Both treat a resting melody as nothing to follow: the score is 0 and
 * the list empty.
 */
#include "families/intervals/attainable_parallel_motion.hpp"

#include <algorithm>
#include <cmath>

#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::attainable_parallel_motion {

double score_attainable_parallel_motion(const AttainableParallelMotionScoreOptions& options,
                                        double previous_harmony_pitch, double harmony_pitch,
                                        double previous_melody_pitch, double melody_pitch) {
  const double max_step = options.max_step.value_or(12);
  const double dm = melody_pitch - previous_melody_pitch;
  const double dh = harmony_pitch - previous_harmony_pitch;
  if (dm == 0) return 0;
  // A held harmony note costs more the smaller the melody step was: with the defaults, a melody
  // step of 2 gives 104 + 0.5 * 10 = 109.
  if (dh == 0) return options.static_harmony_penalty.value_or(104) + 0.5 * std::max(0.0, max_step - std::fabs(dm));
  const double mismatch = std::fabs(std::fabs(dh) - std::fabs(dm)) * options.mismatch_weight.value_or(1.1);
  if ((dh > 0) == (dm > 0)) {
    // With the defaults, a harmony step of 3 against a melody step of 2 costs 1.1 - 48 = -46.9.
    // Past max_step the reward turns into a penalty growing by 8 per semitone.
    if (std::fabs(dh) <= max_step) return mismatch - options.parallel_reward.value_or(48);
    return mismatch + (options.overshoot_penalty.value_or(92) + 8 * (std::fabs(dh) - max_step));
  }
  return mismatch + (options.opposite_motion_penalty.value_or(180) + 0.8 * std::max(0.0, max_step - std::fabs(dh)));
}

std::vector<double> build_attainable_parallel_family_candidates(const AttainableParallelFamilyRequest& request) {
  const double dm = request.melody_pitch - request.previous_melody_pitch;
  if (dm == 0) return {};
  const double max_step = request.max_step.value_or(11);
  const double prev_h = request.previous_harmony_pitch;
  const double m = request.melody_pitch;
  const double g = std::fabs(prev_h - request.previous_melody_pitch);
  // No candidate moves more than max_step, so the walk can stop past
  // prev_h + max_step and skip whole steps below prev_h - max_step.
  const double upper = std::min(request.max_pitch, prev_h + max_step);
  if (!std::isfinite(request.min_pitch) || !std::isfinite(upper)) return {};
  double c = request.min_pitch;
  // Skipping whole steps keeps candidates on the grid that starts at min_pitch: minimum 40,
  // previous pitch 67 and step 11 start the walk at 56.
  const double skip = std::floor(prev_h - max_step - request.min_pitch);
  if (skip > 0) c += skip;
  if (!std::isfinite(c)) return {};

  std::vector<double> kept;
  for (; c <= upper && c + 1 != c; c += 1) {
    if (request.placement == "above" && c <= m) continue;
    if (request.placement == "below" && c >= m) continue;
    if (request.allowed_pitch_classes) {
      const double pc = jsmath::js_rem12(jsmath::js_rem12(c) + 12.0);
      const auto& allowed = *request.allowed_pitch_classes;
      if (std::find(allowed.begin(), allowed.end(), pc) == allowed.end()) continue;
    }
    // The distance is reduced but not folded, so a sixth must be listed as 8 or 9 and is not
    // covered by a third.
    const double ic = jsmath::js_rem12(std::fabs(c - m));
    if (std::find(request.allowed_interval_classes.begin(), request.allowed_interval_classes.end(), ic) ==
        request.allowed_interval_classes.end())
      continue;
    const double dc = c - prev_h;
    if (dc == 0 || (dc > 0) != (dm > 0) || std::fabs(dc) > max_step) continue;
    kept.push_back(c);
  }
  std::stable_sort(kept.begin(), kept.end(), [&](double a, double b) {
    const double ma = std::fabs(a - prev_h);
    const double mb = std::fabs(b - prev_h);
    if (tsr::nan_last_less(ma, mb)) return true;
    if (tsr::nan_last_less(mb, ma)) return false;
    const double ga = std::fabs(std::fabs(a - m) - g);
    const double gb = std::fabs(std::fabs(b - m) - g);
    if (tsr::nan_last_less(ga, gb)) return true;
    if (tsr::nan_last_less(gb, ga)) return false;
    return a < b;
  });
  return kept;
}

}  // namespace harmony_core::engine::attainable_parallel_motion
