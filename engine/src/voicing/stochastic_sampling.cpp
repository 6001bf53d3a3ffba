/*
 * Turns lists of scores or weights into chosen indices and supplies the random numbers behind
 * those choices. softmax_sample normalises its scores through softmax and hands them to pick,
 * while weighted_random_select hands its weights to pick directly. Both take one draw when there
 * are at least two items and none otherwise; the top-k ranking uses no randomness.
 */
#include "voicing/stochastic_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "harmony_core/jsmath.hpp"
#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::stochastic_sampling {

double SamplingRng::draw() {
  if (state_) {
    // The generator is rebuilt from the stored state and its advanced state is written back;
    // without that write each call would return the same number.
    jsmath::Mulberry32 step(*state_);
    const double r = step.draw();
    state_ = step.state();
    return r;
  }
  if (entropy_ && *entropy_) return (*entropy_)();
  tsr::panic("unseeded getRandom(): production entropy not injected (parity paths must seed)");
}

namespace {

// ECMAScript Math.max over the scores, from -infinity: NaN wins, +0 beats -0.
double js_max(std::span<const double> scores) {
  double m = -std::numeric_limits<double>::infinity();
  for (const double s : scores) {
    if (std::isnan(s)) return s;
    if (s > m || (s == 0 && m == 0 && !std::signbit(s))) m = s;
  }
  return m;
}

// The first index whose running sum exceeds r, else the last index.
double pick(std::span<const double> probabilities, double r) {
  double sum = 0;
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    sum += probabilities[i];
    // With {0.2, 0.3, 0.5} and r = 0.4 the sums 0.2 and 0.5 give index 1. Rounding can leave the
    // total just below r, which the last-index return covers.
    if (r < sum) return static_cast<double>(i);
  }
  return static_cast<double>(probabilities.size() - 1);
}

}  // namespace

std::vector<double> softmax(std::span<const double> scores, double temperature) {
  if (scores.empty()) return {};
  if (scores.size() == 1) return {1.0};
  const double m = js_max(scores);
  const double t = std::isnan(temperature) ? temperature : std::max(temperature, 1e-10);
  std::vector<double> e;
  e.reserve(scores.size());
  // Subtracting the maximum makes the largest exponent 0, so finite scores cannot overflow: {1, 2}
  // at temperature 1 gives e^-1 and 1, hence about 0.27 and 0.73.
  for (const double s : scores) e.push_back(jsmath::js_exp((s - m) / t));
  double sum = 0;
  for (const double v : e) sum += v;
  for (double& v : e) v /= sum;
  return e;
}

double softmax_sample(std::span<const double> scores, Draw& rng, double temperature) {
  if (scores.empty()) return -1;
  if (scores.size() == 1) return 0;
  const std::vector<double> p = softmax(scores, temperature);
  return pick(p, rng.draw());
}

double weighted_random_select(std::span<const double> weights, Draw& rng) {
  if (weights.empty()) return -1;
  if (weights.size() == 1) return 0;
  return pick(weights, rng.draw());
}

std::vector<double> get_top_k_indices(std::span<const double> scores, double k) {
  if (scores.empty()) return {};
  std::vector<std::size_t> order(scores.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Best first; a NaN score sorts after every number.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return tsr::nan_last_greater(scores[a], scores[b]); });
  const auto n = static_cast<std::int64_t>(scores.size());
  std::int64_t keep = tsr::saturating_cast<std::int64_t>(k);
  // With four scores, k = -1 keeps three and k = -6 keeps none.
  if (keep < 0) keep = std::max<std::int64_t>(n + keep, 0);
  keep = std::min(keep, n);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(keep));
  for (std::int64_t i = 0; i < keep; ++i) out.push_back(static_cast<double>(order[static_cast<std::size_t>(i)]));
  return out;
}

}  // namespace harmony_core::engine::stochastic_sampling
