#include "families/quartal/final_pass_quartal_3v_above_open_stack.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quartal_test_support.hpp"

namespace os = harmony_core::engine::final_pass_quartal_3v_above_open_stack;
using namespace quartal_test;

namespace {

const std::vector<std::int64_t> kScale = {0, 2, 4, 5, 7, 9, 11};
const std::vector<std::int64_t> kTriad = {0, 4, 7};

TEST(QuartalOpenStack, NearestIntegerRoundsHalvesAwayFromZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x;
    std::int64_t want;
  } cases[] = {{2.5, 3},
               {-2.5, -3},
               {2.4, 2},
               {-0.5, -1},
               {nan, 0},
               {1e300, std::numeric_limits<std::int64_t>::max()},
               {-1e300, std::numeric_limits<std::int64_t>::min()}};
  for (const auto& c : cases) EXPECT_EQ(os::nearest_integer(c.x), c.want) << c.x;
}

TEST(QuartalOpenStack, TripleScores) {
  const struct {
    std::int64_t a, b, c;
    bool chord, scale;
    std::optional<double> want;
  } cases[] = {
      {64, 67, 74, true, true, 100},  // 20 + 20 + 0, and 60 for the D
      {64, 67, 72, true, true, 130},  // 40 and 90 for doubling the melody's class
      {65, 70, 75, false, false, 25}, // only the span of 15
      {64, 67, 71, false, false, 920},  // 60 + 100 + 760 for the major seventh over the melody
      {63, 67, 72, true, true, std::nullopt},  // E flat is outside the scale
      {62, 67, 72, false, false, std::nullopt},  // a gap of 2 over the melody
      {64, 74, 79, false, false, std::nullopt},  // a gap of 10
  };
  for (const auto& c : cases) {
    const auto s = os::score_triple(c.a, c.b, c.c, 60, c.chord ? kTriad : std::vector<std::int64_t>{},
                                    c.scale ? std::optional(kScale) : std::nullopt);
    EXPECT_EQ(s, c.want) << c.a << " " << c.b << " " << c.c;
  }
  // A note 13 semitones over the melody pays 90 where 11 pays 760.
  EXPECT_EQ(os::score_triple(65, 70, 73, 60, {}, std::nullopt), 20 + 90);
}

TEST(QuartalOpenStack, DiatonicFourths) {
  EXPECT_EQ(os::quartal_stack_above(60, kScale), (std::array<std::int64_t, 3>{65, 71, 76}));  // C, F, B, E
  EXPECT_EQ(os::quartal_stack_above(64, kScale), (std::array<std::int64_t, 3>{69, 74, 79}));  // E, A, D, G
  EXPECT_EQ(os::quartal_stack_above(65, kScale)[0], 71);                                       // F to B
  EXPECT_EQ(os::quartal_stack_above(60, std::nullopt), (std::array<std::int64_t, 3>{65, 70, 75}));
}

TEST(QuartalOpenStack, PlanPicksTheCheapestStackAndFallsBackUnderALowCeiling) {
  const auto melody = [](double) { return std::int64_t{60}; };
  const auto chord = [](std::size_t, double) { return kTriad; };
  const auto plan = os::plan_open_stacks({0}, melody, chord, kScale, 84);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0], (os::OpenStack{64, 67, 74, 100}));
  // No candidate under a ceiling of 62: the chromatic fallback, since the
  // diatonic one reaches 76, and it stays above the ceiling.
  const auto low = os::plan_open_stacks({0}, melody, chord, kScale, 62);
  EXPECT_EQ(low[0], (os::OpenStack{65, 70, 75, 0}));
  // A held melody keeps the stack: held voices earn -6 each.
  const auto held = os::plan_open_stacks({0, 1, 2}, melody, chord, kScale, 84);
  EXPECT_EQ(held[1], held[0]);
  EXPECT_EQ(held[2], held[0]);
}

struct PassFixture {
  std::vector<Note> melody = line({60, 60});
  std::vector<MetaChordState> states = chords({"I"});
  std::vector<double> scale = kCMajor;
  std::string preset = "quartal-voicings";
  std::string placement = "above";
  std::optional<double> above;

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    os::Quartal3vAboveOpenStackArgs args;
    args.aboveVoiceCount = above;
    args.tonic = 0;
    args.chordStates = states;
    args.preset = preset;
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(scale);
    args.harmonyMaxAbove = 84;
    os::apply_quartal_3v_above_open_stack(voices, voices.size(), args);
    return voices;
  }
};

TEST(QuartalOpenStack, PassWritesOneStackPerOnsetAndKeepsToItsGate) {
  const std::vector<OutputHarmonyVoice> in = {voice({62, 62}, 1), voice({65, 65}, 2), voice({69, 69}, 3)};
  PassFixture f;
  auto out = f.run(in);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(out[0].notes[i].pitch, 64);
    EXPECT_EQ(out[1].notes[i].pitch, 67);
    EXPECT_EQ(out[2].notes[i].pitch, 74);
  }
  // Starts half a millionth of a beat apart share one onset.
  auto nudged = in;
  nudged[2].notes[1].start += 0.0000005;
  out = f.run(nudged);
  EXPECT_EQ(out[2].notes[1].pitch, out[2].notes[0].pitch);
  // A scale of four classes is ignored: G (outside C, D, E, F) still comes.
  f.scale = {0, 2, 4, 5};
  out = f.run(in);
  EXPECT_EQ(out[1].notes[0].pitch, 67);

  PassFixture above_given;
  above_given.above = 3;
  EXPECT_EQ(above_given.run(in), in);
  PassFixture both;
  both.placement = "both";
  EXPECT_EQ(both.run(in), in);
  PassFixture two;
  const std::vector<OutputHarmonyVoice> pair = {voice({62, 62}, 1), voice({65, 65}, 2)};
  EXPECT_EQ(two.run(pair), pair);
}

}  // namespace
