#include "families/power_chords/output_adapter_power_chords_2v_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace pa = harmony_core::engine::output_adapter_power_chords_2v_above_cleanup;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using interval_pass_fixture::line;
using interval_pass_fixture::voice_pitches;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
using Lines = std::vector<std::vector<double>>;

pa::PowerAbovePosition at(double melody, double slots = 2) {
  pa::PowerAbovePosition p;
  p.melody = melody;
  p.slots = slots;
  return p;
}

Lines run(const std::vector<double>& melody, const std::vector<double>& low, const std::vector<double>& high,
          const char* placement = "above", std::span<const MetaChordState> chords = {}) {
  const auto mel = line(melody);
  std::vector<OutputHarmonyVoice> voices = {{"a", line(low)}, {"b", line(high)}};
  pa::PowerChords2vAboveArgs args{0.0, chords, "simple-harmony-octaves-fifths", placement, mel,
                                  std::span<const double>(kCMajor), 40, 108};
  pa::run_output_adapter_power_chords_2v_above_cleanup_pass(voices, voices.size(), args);
  return voice_pitches(voices);
}

}  // namespace

TEST(PowerChordsTwoAbove, PairNodeCosts) {
  struct Case {
    double o, t, slots;
    double expected;
  };
  // Melody 60, no chord, no scale, the reference pitches are the pair itself.
  for (const auto& c : std::vector<Case>{
           {67, 72, 2, -78},        // fifth and octave
           {67, 79, 2, -166},       // fifth and twelfth: the preferred shape
           {72, 79, 2, -76},        // octave and twelfth
           {72, 84, 2, -112},       // two octaves
           {67, 74, 2, INFINITY},   // a ninth is no perfect class
           {55, 67, 2, INFINITY},   // one voice under the melody while two must stand above
           {72, 67, 2, INFINITY},   // crossed
           {53, 67, 1, -52},        // one above: a fifth under and a fifth over
           {55, 67, 1, INFINITY},   // a fourth under is no class of this pass
           {53, 48, 0, INFINITY}}) {
    EXPECT_EQ(pa::power_above_pair_node_cost(c.o, c.t, c.o, c.t, at(60, c.slots)), c.expected) << c.o << " " << c.t;
  }
  // Moving from the reference pitches costs 0.95 (lower) and 0.9 (upper) a semitone.
  EXPECT_DOUBLE_EQ(pa::power_above_pair_node_cost(67, 79, 65, 72, at(60)), -166 + 0.95 * 2 + 0.9 * 7);
  // Chord tones and the scale: C major with the chord of D minor.
  auto dm = at(60);
  dm.chord = {2, 5, 9};
  dm.scale = kCMajor;
  EXPECT_EQ(pa::power_above_pair_node_cost(67, 79, 67, 79, dm), -166 + 36);  // neither voice on a chord tone
  dm.scale = std::vector<double>{0, 2, 4, 5, 9, 11};                          // G is off this scale
  EXPECT_EQ(pa::power_above_pair_node_cost(67, 79, 67, 79, dm), -166 + 36 + 2 * 260);
  dm.relief = true;
  EXPECT_EQ(pa::power_above_pair_node_cost(67, 79, 67, 79, dm), -166 + 36 + 2 * 28);
}

TEST(PowerChordsTwoAbove, PitchRankAndStepCosts) {
  EXPECT_EQ(pa::power_above_pitch_rank_cost(67, 67, at(60)), -28);
  EXPECT_EQ(pa::power_above_pitch_rank_cost(72, 67, at(60)), 5 + 24 - 28);
  EXPECT_EQ(pa::power_above_pitch_rank_cost(91, 91, at(60)), -28 + 6 * 7);  // past two octaves
  EXPECT_EQ(pa::power_above_pitch_rank_cost(48, 48, at(60)), 24 - 18 + 1400);
  EXPECT_EQ(pa::power_above_pitch_rank_cost(48, 48, at(60, 1)), 24 - 18 + 84);

  const pa::PowerAbovePairCandidate from{67, 79, 0, 60, true, true};
  // Both voices follow the melody up by a step, keeping their classes.
  EXPECT_NEAR(pa::power_above_pair_step_cost(from, {69, 81, 0, 62, true, true}), 0.82 * 2 + 0.78 * 2 - 40 - 50, 1e-9);
  // Both voices go down while the melody goes up.
  EXPECT_NEAR(pa::power_above_pair_step_cost(from, {60, 72, 0, 65, true, true}), 11.2 - 20 + 80, 1e-9);
  // Both voices leap 14: leap terms, no motion terms.
  EXPECT_NEAR(pa::power_above_pair_step_cost(from, {81, 93, 0, 62, true, true}), 22.4 + 600 + 240 - 40, 1e-9);
  // The lower voice changes side of the melody.
  EXPECT_NEAR(pa::power_above_pair_step_cost(from, {55, 79, 0, 60, false, true}), 0.82 * 12 + 60 + 12 * 3 + 120 - 20,
              1e-9);
}

TEST(PowerChordsTwoAbove, Lines) {
  struct Case {
    const char* what;
    std::vector<double> melody, low, high;
    Lines expected;
  };
  for (const auto& c : std::vector<Case>{
           {"fifth and octave become fifth and twelfth", {60, 62, 64, 62}, {67, 69, 71, 69}, {72, 74, 76, 74},
            {{67, 69, 71, 69}, {79, 81, 83, 81}}},
           {"thirds become the power pair", {60, 62, 64, 65}, {64, 65, 67, 69}, {67, 69, 71, 72},
            {{67, 69, 71, 72}, {79, 81, 83, 84}}},
           {"fifths and twelfths kept", {60, 62, 64, 62}, {67, 69, 71, 69}, {79, 81, 83, 81},
            {{67, 69, 71, 69}, {79, 81, 83, 81}}},
           // Every pair but the third is already right: the third position's
           // crossed pair is replaced without a leap.
           {"one crossed pair", {60, 62, 64, 65, 67}, {67, 69, 90, 72, 74}, {79, 81, 55, 84, 86},
            {{67, 69, 71, 72, 74}, {79, 81, 83, 84, 86}}}}) {
    EXPECT_EQ(run(c.melody, c.low, c.high), c.expected) << c.what;
  }
  // Voices of different lengths: only the positions both have are written.
  EXPECT_EQ(run({60, 62, 64}, {64, 65, 50}, {67, 69}), (Lines{{67, 69, 50}, {79, 81}}));
  // A single position still gets its pair.
  EXPECT_EQ(run({60}, {64}, {66}), (Lines{{67}, {79}}));
  // The gate: other placements leave the voices alone.
  EXPECT_EQ(run({60, 62}, {64, 65}, {67, 69}, "below"), (Lines{{64, 65}, {67, 69}}));
  EXPECT_EQ(run({60, 62}, {64, 65}, {67, 69}, "both"), (Lines{{64, 65}, {67, 69}}));
}

TEST(PowerChordsTwoAbove, HighMelodiesLeaveRoomForFewerVoicesAbove) {
  // Melody 100: m + 7 fits under the ceiling 108 but m + 12 does not, so one
  // voice goes under the melody. Melody 103: nothing fits above.
  for (const double m : {100.0, 103.0}) {
    const auto out = run({m, m, m}, {88, 89, 90}, {96, 97, 98});
    for (std::size_t i = 0; i < 3; ++i) {
      const double lo = out[0][i];
      const double hi = out[1][i];
      EXPECT_LT(lo, hi) << m;
      EXPECT_LT(lo, m) << m;
      EXPECT_EQ(hi > m, m == 100) << m;
      for (const double x : {lo, hi}) {
        const double cls = std::fmod(std::fabs(x - m), 12);
        EXPECT_TRUE(cls == 0 || cls == 7) << m << " " << x;
      }
    }
  }
}

TEST(PowerChordsTwoAbove, NoVoiceLeapsMoreThanAnOctave) {
  // A line whose octave doublings jump around: the repaired pairs move by at
  // most 12 and each stands a fifth or octave and a twelfth or octave above.
  const std::vector<double> melody = {60, 67, 60, 67, 72, 60, 64, 67, 65, 62};
  std::vector<double> low, high;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    low.push_back(melody[i] + (i % 2 ? 24 : 7));
    high.push_back(melody[i] + (i % 2 ? 36 : 19));
  }
  const auto out = run(melody, low, high);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double a = out[0][i] - melody[i];
    const double b = out[1][i] - melody[i];
    EXPECT_TRUE(a == 7 || a == 12) << i << " " << a;
    EXPECT_TRUE(b == 12 || b == 19 || b == 24) << i << " " << b;
    if (i > 0) {
      EXPECT_LE(std::fabs(out[0][i] - out[0][i - 1]), 12) << i;
      EXPECT_LE(std::fabs(out[1][i] - out[1][i - 1]), 12) << i;
    }
  }
}
