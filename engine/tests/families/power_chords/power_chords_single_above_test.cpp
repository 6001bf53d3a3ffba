#include "families/power_chords/output_adapter_power_chords_single_above_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace pa = harmony_core::engine::output_adapter_power_chords_single_above_cleanup;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

std::vector<double> run(std::vector<double> melody, std::vector<double> voice, bool scale = true,
                        const char* placement = "above", double ceiling = 108) {
  const auto mel = line(melody);
  std::vector<OutputHarmonyVoice> voices = {{"h", line(voice)}};
  pa::PowerChordsSingleAboveArgs args{"simple-harmony-octaves-fifths", placement, mel, std::nullopt, 40, ceiling};
  if (scale) args.scalePitchClasses = std::span<const double>(kCMajor);
  pa::run_output_adapter_power_chords_single_above_cleanup_pass(voices, 1, args);
  std::vector<double> out;
  for (const auto& n : voices[0].notes) out.push_back(n.pitch);
  return out;
}

}  // namespace

TEST(PowerChordsSingleAbove, PositionCosts) {
  struct Case {
    double x;
    double melody;
    double expected;
  };
  // The current pitch is the candidate itself, so nothing is paid for moving.
  for (const auto& c : std::vector<Case>{{67, 60, -48},  // fifth
                                         {72, 60, 4},    // octave
                                         {65, 60, 88},   // fourth
                                         {64, 60, 122},  // major third
                                         {61, 60, 306 - 14 + 1700},
                                         {55, 60, INFINITY},  // a fifth is in reach, so nothing below counts
                                         {60, 60, INFINITY},
                                         {39, 32, INFINITY},  // under the floor 40
                                         {112, 100, 4},       // the bound rises to the melody's octave
                                         {117, 110, -48},     // but stops at 117
                                         {122, 110, INFINITY}}) {
    EXPECT_EQ(pa::power_chords_above_position_cost(c.x, c.x, c.melody, 40, 108, std::nullopt), c.expected) << c.x;
  }
  // With no perfect target in the scale, a pitch under the melody is admissible at a price.
  const std::vector<double> no_c_no_g = {2, 4, 5, 9, 11};
  EXPECT_EQ(pa::power_chords_above_position_cost(53, 53, 60, 40, 108, std::span<const double>(no_c_no_g)),
            128 - 16);  // the fifth below
  EXPECT_EQ(pa::power_chords_above_position_cost(38, 38, 60, 40, 108, std::span<const double>(no_c_no_g)), INFINITY);
  // Moving costs 1.1 a semitone.
  EXPECT_DOUBLE_EQ(pa::power_chords_above_position_cost(67, 72, 60, 40, 108, std::nullopt), -48 + 5.5);
}

TEST(PowerChordsSingleAbove, Lines) {
  struct Case {
    const char* what;
    std::vector<double> melody;
    std::vector<double> voice;
    std::vector<double> expected;
  };
  for (const auto& c : std::vector<Case>{
           {"fifths kept", {60, 62, 64, 62}, {67, 69, 71, 69}, {67, 69, 71, 69}},
           {"octaves to fifths", {60, 62, 64}, {72, 74, 76}, {67, 69, 71}},
           {"thirds to fifths", {60, 62, 64}, {64, 65, 67}, {67, 69, 71}},
           {"crossed line", {60, 62}, {55, 57}, {67, 69}}}) {
    EXPECT_EQ(run(c.melody, c.voice), c.expected) << c.what;
  }
  // The gate: other placements leave the voice alone.
  EXPECT_EQ(run({60, 62}, {64, 65}, true, "below"), (std::vector<double>{64, 65}));
  EXPECT_EQ(run({60, 62}, {64, 65}, true, "both"), (std::vector<double>{64, 65}));
}
