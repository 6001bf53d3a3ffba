/*
 * Checks seeded and injected random sources, softmax probabilities, the samplers that consume
 * draws, and top-k selection. Samplers take their numbers through a common draw interface, so a
 * replaying source can fix each outcome and a counting wrapper can show how many numbers were
 * used. The order of sampler calls matters, since consecutive calls share one source.
 */
#include "voicing/stochastic_sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "tessiro/panic.hpp"

namespace ss = harmony_core::engine::stochastic_sampling;

namespace {

// A source that replays fixed numbers.
class Fixed final : public harmony_core::engine::stochastic_sampling::Draw {
 public:
  explicit Fixed(std::vector<double> values) : values_(std::move(values)) {}
  // Running out of values makes at() throw, so an unexpected extra draw fails the test.
  double draw() override { return values_.at(next_++); }

 private:
  std::vector<double> values_;
  std::size_t next_ = 0;
};

}  // namespace

TEST(StochasticSampling, SeededSourceFollowsMulberry32AndCountsDraws) {
  auto rng = ss::SamplingRng::seeded(42);
  harmony_core::jsmath::Mulberry32 reference(42);
  ss::CountingDraw counted(rng);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(counted.draw(), reference.draw());
  EXPECT_EQ(counted.count(), 5u);
  // Zero has to act as an ordinary seed and not as a request for entropy.
  EXPECT_EQ(ss::SamplingRng::seeded(0).draw(), harmony_core::jsmath::Mulberry32(0).draw());
  EXPECT_EQ(ss::SamplingRng::seeded(42).get_random(), 0.6011037519201636);
}

TEST(StochasticSampling, EntropySourceWithoutInjectionIsABrokenInvariant) {
  auto injected = ss::SamplingRng::entropy([] { return 0.25; });
  EXPECT_EQ(injected.draw(), 0.25);
  auto missing = ss::SamplingRng::entropy(std::nullopt);
  try {
    // Building the source without a function succeeds; the panic comes at the first draw.
    missing.draw();
    FAIL();
  } catch (const tsr::Panic& p) {
    EXPECT_STREQ(p.what(), "unseeded getRandom(): production entropy not injected (parity paths must seed)");
  }
}

TEST(StochasticSampling, SoftmaxAndSamplers) {
  const std::vector<double> flat{1, 1, 1};
  for (const double p : ss::softmax(flat, 1)) EXPECT_DOUBLE_EQ(p, 1.0 / 3.0);
  const std::vector<double> ties{2, 5, 5};
  // Dividing 5 by 1e-10 gives an exponent of 5e10, far past what exp can hold in a double, so
  // finite halves require exponents taken relative to the best score. The 2 then gets exp(-3e10),
  // which is exactly 0.
  const auto cold = ss::softmax(ties, 0);  // divisor 1e-10: the two best share everything
  EXPECT_EQ(cold[0], 0.0);
  EXPECT_EQ(cold[1], 0.5);
  EXPECT_EQ(cold[2], 0.5);
  EXPECT_TRUE(std::isnan(ss::softmax(std::vector<double>{1, NAN}, 1)[0]));

  // Short lists take no draw; a draw equal to a running sum moves on.
  Fixed none({});
  ss::CountingDraw counted(none);
  EXPECT_EQ(ss::softmax_sample(std::vector<double>{}, counted, 1), -1);
  EXPECT_EQ(ss::softmax_sample(std::vector<double>{4}, counted, 1), 0);
  EXPECT_EQ(ss::weighted_random_select(std::vector<double>{}, counted), -1);
  EXPECT_EQ(ss::weighted_random_select(std::vector<double>{9}, counted), 0);
  EXPECT_EQ(counted.count(), 0u);
  // Draws are compared with unnormalised running sums 0.25, 0.75 and 0.85. Scaling by the 0.85
  // total would turn the first draw into 0.2125 and pick index 0 instead of 1. The fourth value
  // goes to the softmax call, where 0.5 falls between 1/3 and 2/3.
  Fixed draws({0.25, 0.2499, 0.99, 0.5});
  const std::vector<double> weights{0.25, 0.5, 0.1};
  EXPECT_EQ(ss::weighted_random_select(weights, draws), 1);
  EXPECT_EQ(ss::weighted_random_select(weights, draws), 0);
  EXPECT_EQ(ss::weighted_random_select(weights, draws), 2);  // past the total: the last index
  EXPECT_EQ(ss::softmax_sample(flat, draws, 1), 1);
}

TEST(StochasticSampling, TopKIndices) {
  const std::vector<double> scores{3, 5, 5, 1};
  struct Case {
    double k;
    std::vector<double> expected;
  };
  // A fractional k is truncated, and a negative one counts back from the length: 4 - 1 leaves
  // three indices. Equal scores keep their input order, so 1 precedes 2.
  const Case cases[] = {{2, {1, 2}}, {10, {1, 2, 0, 3}}, {-1, {1, 2, 0}}, {2.9, {1, 2}}, {NAN, {}}, {-9, {}}};
  for (const auto& c : cases) EXPECT_EQ(ss::get_top_k_indices(scores, c.k), c.expected) << c.k;
  // NaN scores go behind the numbers in input order.
  EXPECT_EQ(ss::get_top_k_indices(std::vector<double>{NAN, 2, NAN, 7}, 4), (std::vector<double>{3, 1, 0, 2}));
  EXPECT_TRUE(ss::get_top_k_indices(std::vector<double>{}, 3).empty());
}
