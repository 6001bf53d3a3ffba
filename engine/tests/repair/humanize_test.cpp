// The humanize arithmetic: velocity shaping, the duration-mode and level
// tables, and the index hash. The expected hash values are those of the same
// formulas under ECMAScript Math.sin, written out in full.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "repair/humanization.hpp"
#include "repair/humanize_semantics.hpp"

namespace hz = harmony_core::engine::humanization;
namespace hs = harmony_core::engine::humanize_semantics;

namespace {
// NaN and the infinities probe the clamps: an infinity must land on a limit, while NaN must stay
// NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(HumanizeVelocity, ShapesAndClamps) {
  struct Case {
    bool accented;
    hz::HumanizeSettings settings;
    double velocity, index, phrase_position, expected;
  };
  // The settings are, in order, the variation, the accent switch and the phrase arc switch. An
  // accent multiplies by 1.08, so 0.5 becomes 0.54, and the result is held between 0.4 and 1. A
  // variation of 0 leaves out the wobble, which keeps the accent rows easy to work out by hand.
  const Case cases[] = {
      {false, {}, 0.2, 0, 0, 0.4},                // raised to the floor
      {true, {0, true, false}, 1, 0, 0, 1},       // accent capped at 1
      {true, {0, true, false}, 0.5, 0, 0, 0.54},  // accent on an accented note
      {false, {0, true, false}, 0.5, 0, 0, 0.5},  // no accent off the beat
      {true, {0, false, false}, 0.5, 0, 0, 0.5},  // accent switched off
      {true, {0.1, true, true}, 0.6, 3, 0.4, 0.6222848158448003},
      {false, {0.2, false, true}, 0.8, 0, 0.65, 0.9468447330708065},  // arc peak: x 1.08, then the wobble
      {true, {0.3, false, false}, 0.5, 2, 0, 0.5856795304489983},
      {false, {-0.5, false, false}, 0.5, 2, 0, 0.5},  // no wobble for a variation of 0 or less
      {false, {}, kInf, 0, 0, 1},
      {false, {}, -kInf, 0, 0, 0.4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hz::humanize_velocity(c.accented, c.settings, c.velocity, c.index, c.phrase_position), c.expected)
        << c.velocity << " " << c.index << " " << c.phrase_position;
  }
  EXPECT_TRUE(std::isnan(hz::humanize_velocity(true, {0.1, true, true}, kNaN, 1, 0.5)));
}

// Here the floor of 0.1 applies in every listed mode, "normal" and the empty one included;
// skipping those is left to the output pass that calls for articulation. Names are case-sensitive,
// so "Legato" gets factor 1 and 2 stays 2. A negative length also ends at the floor: -1 becomes
// -0.5, then 0.1.
TEST(HumanizeSemantics, DurationModeFactorsAndFloor) {
  struct Case {
    const char* mode;
    double duration, expected;
  };
  const Case cases[] = {
      {"staccato", 0.15, 0.1}, {"staccato", 1, 0.5}, {"legato", 1, 1.15},  {"legato", 0.05, 0.1}, {"normal", 0.05, 0.1},
      {"", 0.05, 0.1},         {"Legato", 2, 2},     {"swing", 0.05, 0.1}, {"normal", 3, 3},      {"staccato", -1, 0.1},
  };
  for (const Case& c : cases) EXPECT_EQ(hs::apply_duration_mode(c.mode, c.duration), c.expected) << c.mode;
  EXPECT_TRUE(std::isnan(hs::apply_duration_mode("legato", kNaN)));
}

// The amplitudes are velocity first, then milliseconds. "tight" counts as active although it has
// no amplitudes, so activity cannot be judged from them. Beats per millisecond is the tempo over
// 60000; a tempo of 0 or less falls back to the value for 120.
TEST(HumanizeSemantics, LevelsAndTempo) {
  EXPECT_EQ(hs::humanize_amplitudes("loose"), (hs::HumanizeAmplitudes{0.18, 22}));
  EXPECT_EQ(hs::humanize_amplitudes("natural"), (hs::HumanizeAmplitudes{0.10, 10}));
  EXPECT_EQ(hs::humanize_amplitudes("Natural"), (hs::HumanizeAmplitudes{}));
  EXPECT_FALSE(hs::humanize_active(""));
  EXPECT_FALSE(hs::humanize_active("off"));
  EXPECT_TRUE(hs::humanize_active("tight"));
  EXPECT_EQ(hs::beats_per_millisecond(120), 0.002);
  EXPECT_EQ(hs::beats_per_millisecond(90), 90.0 / 60000);
  EXPECT_EQ(hs::beats_per_millisecond(0), 0.002);
  EXPECT_EQ(hs::beats_per_millisecond(-60), 0.002);
}

// Voice and note are not interchangeable: (0, 1) and (1, 0) give different noise. The output tests
// build on these values, so a change to the hash breaks both.
TEST(HumanizeSemantics, HashNoiseIsExact) {
  struct Case {
    double voice, note, timing, velocity;
  };
  const Case cases[] = {
      {0, 0, -0.12463258554089407, -0.0190693867734808}, {0, 1, 0.27632038752926746, 0.8089645892614499},
      {1, 0, -0.5285322727741004, -0.3378302791297756},  {2, 5, -0.51453903123911, -0.8728766795684351},
      {7, 123, -0.6832085136775277, 0.1619840775947523},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hs::humanize_noise(c.voice, c.note), (hs::HumanizeNoise{c.timing, c.velocity}))
        << c.voice << " " << c.note;
  }
}

TEST(HumanizeSemantics, OffsetsForOneNote) {
  struct Case {
    const char* level;
    double voice, note, tempo, timing, velocity;
  };
  // The offsets are the hash values scaled. For "natural", voice 2, note 5 at 96 bpm, the timing
  // is -0.5145 * 10 * 0.0016 = -0.00823 and the velocity -0.8729 * 0.10 = -0.0873. The row with
  // tempo 0 uses 0.002 beats per millisecond.
  const Case cases[] = {
      {"loose", 0, 0, 120, -0.005483833763799339, -0.003432489619226544},
      {"natural", 1, 2, 0, -0.008019749182858504, -0.014505290114902892},
      {"natural", 2, 5, 96, -0.008232624499825762, -0.0872876679568435},
      {"tight", 0, 0, 120, 0, 0},
      {"off", 0, 0, 120, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hs::humanize_offsets_for_note(c.level, c.voice, c.note, c.tempo),
              (hs::HumanizeOffsets{c.timing, c.velocity}))
        << c.level << " " << c.voice << " " << c.note;
  }
  // The amplitudes bound the offsets: 10 ms at the fallback tempo, 22 ms at 120 bpm.
  for (double v = 0; v < 8; ++v) {
    for (double u = 0; u < 64; ++u) {
      // Tempo 0 goes through the fallback, so 10 ms gives the limit of 0.02 beat.
      const auto natural = hs::humanize_offsets_for_note("natural", v, u, 0);
      const auto loose = hs::humanize_offsets_for_note("loose", v, u, 120);
      EXPECT_LE(std::abs(natural.timing_beats), 0.02);
      EXPECT_LE(std::abs(natural.velocity), 0.10);
      EXPECT_LE(std::abs(loose.timing_beats), 0.044);
      EXPECT_LE(std::abs(loose.velocity), 0.18);
    }
  }
}
