/*
 * Runs the pair-above transition pass on small two-voice requests and checks which requests it
 * touches, where the repaired voices end up and when a new line is good enough to write. A request
 * is a value that can be copied, altered in one field and run again, since running it is const and
 * returns new lines. The work counters are global, so a test that reads them has to reset them
 * first.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_costs.hpp"
#include "request/work_count.hpp"
#include "support/smooth_pop_support.hpp"

namespace tr = harmony_core::engine::output_adapter_smooth_pop_pair_above_transition;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace work_count = harmony_core::engine::work_count;
using smooth_pop_support::Lines;

namespace {

struct Transition : smooth_pop_support::PassRequest {
  Lines operator()() const {
    return smooth_pop_support::run_pass<tr::SmoothPopPairAboveTransitionArgs>(
        *this, tr::run_output_adapter_smooth_pop_pair_above_transition_finalization_passes,
        [](auto& a) { a.harmonyMinPitchUpper = 40; });
  }
};

// Asks the pass's own predicate, voice pitch first and melody second, so the test holds no second
// definition of a harsh interval.
bool harsh_above(double x, double m) { return tr::melody_harsh(x, m); }

}  // namespace

TEST(SmoothPopPairAboveTransition, GateLeavesOtherRequestsAlone) {
  // At the second note the voices sound 60 and 62 under a melody of 74, so a pass that runs has
  // something to repair.
  const Lines bad = {{72, 60, 70}, {76, 62, 74}};
  const Transition base{{{72, 74, 76}, bad}};
  auto one = base;
  one.voice_count = 1;
  auto three = base;
  three.voice_count = 3;
  auto both = base;
  both.placement = "both";
  auto other = base;
  other.preset = "close-harmony";
  auto no_melody = base;
  no_melody.melody = {};
  auto no_chords = base;
  no_chords.chords = {};
  for (const auto& run : {one, three, both, other, no_melody, no_chords}) EXPECT_EQ(run(), bad);
  // The control: without a change here, the unchanged variants above would prove nothing about the
  // gate.
  EXPECT_NE(base(), bad);
}

TEST(SmoothPopPairAboveTransition, PairEndsAboveTheMelodyInOrder) {
  const std::vector<double> melody = {72, 74, 76, 77, 79, 76, 74, 72};
  // The input breaks the order in several ways: 60 and 62 lie under 74, and over 79 the voices are
  // crossed at 81 and 74.
  const Transition run{{melody,
                        {{72, 60, 79, 70, 81, 77, 76, 60}, {76, 62, 84, 81, 74, 83, 79, 64}},
                        {{0, "I", {}}, {2, "IV", {}}, {4, "V", {}}, {6, "I", {}}}}};
  work_count::reset();
  const Lines out = run();
  const auto counted = work_count::counts();
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i];
    EXPECT_GT(out[0][i], m) << i;
    EXPECT_LT(out[0][i], out[1][i]) << i;
    EXPECT_LE(out[1][i], m < 76 ? 84 : 88) << i;  // the ceiling rises over a high melody
    EXPECT_FALSE(harsh_above(out[0][i], m) || harsh_above(out[1][i], m)) << i;
  }
  EXPECT_GT(counted[6], 0u);
  // The same request again: the same voices and the same work counted.
  work_count::reset();
  EXPECT_EQ(run(), out);
  EXPECT_EQ(work_count::counts(), counted);
}

TEST(SmoothPopPairAboveTransition, KeepsTheCheapestVoicingAndExtraNotes) {
  // E-C over a melody C everywhere is the best the chord allows: nothing moves,
  // and the third voice-1 note past voice 0's end is never looked at.
  const Transition run{{{72, 72, 72}, {{76, 76, 76}, {84, 84, 84, 90}}}};
  EXPECT_EQ(run(), (Lines{{76, 76, 76}, {84, 84, 84, 90}}));
}

TEST(SmoothPopPairAboveTransition, WritesOnlyAClearImprovement) {
  EXPECT_TRUE(tr::transition_path_improves_enough(14));
  EXPECT_FALSE(tr::transition_path_improves_enough(13.999));
  EXPECT_TRUE(tr::transition_path_improves_enough(std::numeric_limits<double>::infinity()));
  // Infinity minus infinity gives NaN, which must not count as an improvement.
  EXPECT_FALSE(tr::transition_path_improves_enough(std::numeric_limits<double>::quiet_NaN()));
}
