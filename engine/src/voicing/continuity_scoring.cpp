/*
 * Turns melodic step sizes into penalties, where a larger score is worse if the configured values
 * are positive. Single steps and whole lines share step_penalty, which expects a step already
 * passed by valid_step; the line version then adds one charge for its leaps.
 */
#include "voicing/continuity_scoring.hpp"

#include <cmath>
#include <cstddef>

namespace harmony_core::engine::continuity_scoring {

namespace {

bool valid_step(double x) { return std::isfinite(x) && x > 0; }

// Penalty of a valid step.
double step_penalty(const ContinuityPenaltyConfig& config, double x) {
  const ContinuityBand* band = nullptr;
  // The bands may come in any order: the highest minimum not above the step wins, and the first of
  // equals.
  for (const auto& b : config.bands) {
    if (b.min <= x && (band == nullptr || b.min > band->min)) band = &b;
  }
  double penalty = 0;
  if (band != nullptr) {
    const double reference = band->reference.value_or(band->min);
    // With min 3, base 1, step 0.5 and no other fields, a step of 5 costs 2.
    penalty = (x - reference) * band->step + band->base + band->linear.value_or(0) * x;
  } else {
    penalty = config.fallbackLinear.value_or(0) * x;
  }
  if (config.octavePenalty && *config.octavePenalty != 0 && x == config.octaveTarget.value_or(12)) {
    penalty += *config.octavePenalty;
  }
  return penalty;
}

}  // namespace

double score_continuity_delta(const ContinuityPenaltyConfig& config, double step, double weight) {
  if (!valid_step(step)) return 0;
  return weight * step_penalty(config, step);
}

ContinuityVectorScore score_continuity_vector(std::span<const double> steps, const ContinuityVectorOptions& options) {
  const double threshold = options.largeLeapThreshold.value_or(12);
  ContinuityVectorScore result;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const double x = steps[i];
    const double w = options.voiceWeights && i < options.voiceWeights->size() ? (*options.voiceWeights)[i] : 1.0;
    const double contribution = valid_step(x) ? w * step_penalty(options.deltaConfig, x) : 0.0;
    result.score += contribution;
    // Tests the raw step, so an infinite one counts as a leap despite contributing 0.
    if (x >= threshold) result.largeLeapCount += 1;
  }
  if (const auto& by_count = options.largeLeapPenaltyByCount) {
    // Five leaps pay the charge for three, once and unweighted.
    const double c = result.largeLeapCount < 3 ? result.largeLeapCount : 3.0;
    const std::optional<double>& extra = c == 1 ? by_count->one : (c == 2 ? by_count->two : by_count->three);
    if (c >= 1 && extra && *extra != 0) result.score += *extra;
  }
  return result;
}

}  // namespace harmony_core::engine::continuity_scoring
