#include "voicing/psychoacoustic_scoring.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ps = harmony_core::engine::psychoacoustic_scoring;

TEST(PsychoacousticScoring, Frequencies) {
  struct Case {
    double pitch;
    double hz;
  };
  const std::vector<Case> cases = {
      {0, 8.175798915643707},   {21, 27.5},          {57, 220.0},
      {60, 261.6255653005986},  {69, 440.0},         {108, 4186.009044809578},
      {127, 12543.853951415975},
      // Off the table: the same formula.
      {60.5, 269.2917795270241}, {-12, 4.0878994578218535}, {128, 13289.750322558246},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::midi_to_frequency(c.pitch), c.hz) << c.pitch;
  EXPECT_TRUE(std::isnan(ps::midi_to_frequency(std::nan(""))));
}

TEST(PsychoacousticScoring, PairPenalty) {
  struct Case {
    double a;
    double b;
    double expected;
  };
  const std::vector<Case> cases = {
      {60, 60, 0},      // equal pitches: no roughness and no crowding
      {60, 61, -17},    // x 0.156 gives -5; limit 3 at mean 60.5 gives -12
      {61, 60, -17},
      {48, 55, -3},     // a low fifth: x 0.65, no crowding
      {36, 40, -23},    // x 0.17 gives -5; limit 7 at mean 38 gives -18
      {30, 31, -66},    // within 0.15 of the band: crowding only, limit 12
      {96, 97, -8},     // wider band above 500 Hz: x 0.297; limit 1 at mean 96.5
      {72, 84, 0},      // an octave: far outside the band
      {std::nan(""), 60, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::psychoacoustic_penalty(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST(PsychoacousticScoring, VoicingScores) {
  EXPECT_EQ(ps::voicing_psychoacoustic_score(std::vector<double>{}), 0);
  EXPECT_EQ(ps::voicing_psychoacoustic_score(std::vector<double>{60}), 0);
  EXPECT_EQ(ps::voicing_psychoacoustic_score(std::vector<double>{60, 61, 64}), -17 - 3 - 3);

  struct Case {
    std::vector<double> pitches;
    double expected;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{60}, 1},
      {{60, 72, 48}, 1},  // one pitch class
      {{60, 64, 67}, (1 + 1 / std::sqrt(5.0) + 1 / std::sqrt(3.0)) / 3},
      {{60, 61}, 0.5},
      {{std::nan(""), 60, std::nan("")}, 0.5},  // NaN classes count once and weigh nothing
      {{60.5, 64}, 0.5},                        // a non-integral class weighs nothing
      {{-1, 11}, 1},                            // negative pitches wrap into their class
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ps::voicing_harmonicity_score(c.pitches), c.expected) << ::testing::PrintToString(c.pitches);
  }
}

TEST(PsychoacousticScoring, HarmonicWeightRowsShiftWithTheRoot) {
  const auto& w = ps::harmonic_series_weights_by_root::WEIGHTS();
  std::array<double, 12> root_c{};
  root_c[0] = 1;
  root_c[2] = 1.0 / 3;
  root_c[4] = 1 / std::sqrt(5.0);
  root_c[6] = 1 / std::sqrt(11.0);
  root_c[7] = 1 / std::sqrt(3.0);
  root_c[10] = 1 / std::sqrt(7.0);
  for (std::size_t r = 0; r < 12; ++r) {
    for (std::size_t c = 0; c < 12; ++c) EXPECT_EQ(w[r][c], root_c[(c + 12 - r) % 12]) << r << ", " << c;
  }
  EXPECT_EQ(&ps::harmonic_series_weights_by_root::WEIGHTS(), &w);
}
