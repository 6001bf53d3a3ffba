#pragma once
// The engine's one source of randomness per request, the counting wrapper
// whose count becomes a response's `draws`, and the sampling operations of
// the tier-2 search. The number of draws each operation takes and the order
// of every sum are fixed, so a seed replays bit for bit.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "harmony_core/draw.hpp"

namespace harmony_core::engine::stochastic_sampling {

// A request's random source: seeded (a Mulberry32 state) or fed by an
// injected entropy function.
class SamplingRng final : public Draw {
 public:
  static SamplingRng seeded(std::uint32_t state) { return SamplingRng(state); }
  static SamplingRng entropy(std::optional<std::function<double()>> source) { return SamplingRng(std::move(source)); }

  double draw() override;
  double get_random() { return draw(); }

 private:
  explicit SamplingRng(std::uint32_t state) : state_(state) {}
  explicit SamplingRng(std::optional<std::function<double()>> source) : entropy_(std::move(source)) {}

  std::optional<std::uint32_t> state_;
  std::optional<std::function<double()>> entropy_;
};

// Counts the draws taken from an inner source.
class CountingDraw final : public Draw {
 public:
  explicit CountingDraw(Draw& inner) : inner_(inner) {}
  double draw() override {
    ++count_;
    return inner_.draw();
  }
  std::uint64_t count() const { return count_; }

 private:
  Draw& inner_;
  std::uint64_t count_ = 0;
};

// Probabilities of the scores at a temperature (floored at 1e-10).
std::vector<double> softmax(std::span<const double> scores, double temperature);
// An index drawn from the softmax of the scores; -1 for none. One draw,
// except for lists of fewer than two scores.
double softmax_sample(std::span<const double> scores, Draw& rng, double temperature);
// An index drawn with the weights as probabilities; -1 for none.
double weighted_random_select(std::span<const double> weights, Draw& rng);
// Indices of the k best scores, best first, ties in index order; k is taken
// as a slice end (NaN 0, truncated, negative counts from the end).
std::vector<double> get_top_k_indices(std::span<const double> scores, double k);

}  // namespace harmony_core::engine::stochastic_sampling
