// The single-voice passes of the interval presets: the chord look-up they
// share, their gates, and small lines whose result follows from the costs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "families/intervals/output_adapter_interval_single_above_family.hpp"
#include "families/intervals/output_adapter_interval_single_below_family.hpp"
#include "support/interval_pass_fixture.hpp"
#include "support/probe_test_support.hpp"

namespace above = harmony_core::engine::output_adapter_interval_single_above_family;
namespace below = harmony_core::engine::output_adapter_interval_single_below_family;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

std::vector<double> pitches(const OutputHarmonyVoice& v) {
  std::vector<double> out;
  for (const auto& n : v.notes) out.push_back(n.pitch);
  return out;
}

above::IntervalSingleAboveProbeInput above_input(const char* preset, std::vector<double> melody,
                                                 std::vector<double> voice, bool scale) {
  above::IntervalSingleAboveProbeInput in;
  in.voices = {{"harmony-1", line(voice)}};
  in.preset = preset;
  in.placement = "above";
  in.melodyNotes = line(melody);
  if (scale) in.scalePitchClasses = kCMajor;
  in.harmonyMinPitchBass = 28;
  in.harmonyMinPitchUpper = 48;
  in.harmonyMaxBelow = 84;
  in.harmonyMaxAbove = 100;
  in.voiceCount = 1;
  return in;
}

below::IntervalSingleBelowProbeInput below_input(std::vector<double> melody, std::vector<double> voice) {
  below::IntervalSingleBelowProbeInput in;
  in.voices = {{"harmony-1", line(voice)}};
  in.preset = "simple-harmony-3rds";
  in.placement = "below";
  in.melodyNotes = line(melody);
  in.scalePitchClasses = kCMajor;
  in.harmonyMinPitchBass = 28;
  in.harmonyMinPitchUpper = 40;
  in.harmonyMaxBelow = 84;
  in.harmonyMaxAbove = 84;
  in.voiceCount = 1;
  return in;
}

}  // namespace

TEST(IntervalSingleVoice, ChordPitchClassesAtANote) {
  const std::vector<MetaChordState> states = {
      {0.0, "I", std::nullopt}, {2.0, "vii", std::nullopt}, {2.0, "ii", std::nullopt}, {3.0, "??", std::vector<double>{}},
      {4.0, "??", std::vector<double>{14, 2, 5}}};
  const std::vector<std::vector<double>> positional = {{0, 4, 7, 4}, {}};
  struct Case {
    double time;
    bool positional;
    std::size_t index;
    std::optional<double> tonic;
    std::optional<std::vector<double>> expected;
  };
  for (const auto& c : std::vector<Case>{
           {0, true, 0, 0, std::vector<double>{0, 4, 7, 4}},  // the positional entry as it stands
           {0, false, 0, 0, std::vector<double>{0, 4, 7}},
           {0, true, 1, 0, std::vector<double>{0, 4, 7}},     // an empty entry leaves it to the states
           {1.995, true, 5, 0, std::vector<double>{2, 5, 9}},  // of equal starts the later state wins
           {3.5, false, 0, 0, std::vector<double>{2, 5, 9}},   // a state naming nothing is passed over
           {4, false, 0, 0, std::vector<double>{2, 5}},        // its own classes, reduced without repeats
           {1, false, 0, std::nullopt, std::vector<double>{0, 4, 7}},
           {1, false, 0, 3, std::vector<double>{3, 7, 10}},
           {-1, false, 0, 0, std::nullopt}}) {
    EXPECT_EQ(above::chord_pitch_classes_at(states, std::span<const std::vector<double>>(positional), c.tonic, c.time,
                                            c.positional, c.index),
              c.expected)
        << c.time << " " << c.index;
  }
  for (const auto& [symbol, expected] : std::vector<std::pair<const char*, std::vector<double>>>{
           {"I°", {0, 3, 6}}, {"i", {0, 3, 7}}}) {
    const std::vector<MetaChordState> one = {{0.0, symbol, std::nullopt}};
    EXPECT_EQ(above::chord_pitch_classes_at(one, std::nullopt, std::nullopt, 0, false, 0), expected) << symbol;
  }
  EXPECT_EQ(above::chord_pitch_classes_at({}, std::nullopt, 0, 0, false, 0), std::nullopt);
}

TEST(IntervalSingleVoice, GatesLeaveTheVoicesAlone) {
  const auto base = above_input("simple-harmony-3rds", {60, 62, 64}, {55, 57, 59}, true);
  std::vector<above::IntervalSingleAboveProbeInput> cases(6, base);
  cases[0].placement = "Above";
  cases[1].placement = "above ";
  cases[2].preset = "simple-harmony-octaves-fifths";
  cases[3].melodyNotes = std::vector<Note>{};
  cases[4].voices.push_back(cases[4].voices[0]);  // two voices, whatever voiceCount says
  cases[5].preset = std::nullopt;
  for (std::size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(above::interval_single_above_probe(cases[k]), cases[k].voices) << k;
  auto sixths_two = base;
  sixths_two.preset = "simple-harmony-6ths";
  sixths_two.voices.push_back(sixths_two.voices[0]);
  EXPECT_EQ(above::interval_single_above_probe(sixths_two), sixths_two.voices);

  const auto low = below_input({72, 74}, {63, 66});
  std::vector<below::IntervalSingleBelowProbeInput> below_cases(4, low);
  below_cases[0].placement = "above";
  below_cases[1].preset = "simple-harmony-6ths";
  below_cases[2].melodyNotes = std::nullopt;
  below_cases[3].voices.push_back(below_cases[3].voices[0]);
  for (std::size_t k = 0; k < below_cases.size(); ++k)
    EXPECT_EQ(below::interval_single_below_probe(below_cases[k]), below_cases[k].voices) << k;
}

TEST(IntervalSingleVoice, ThirdsAbove) {
  struct Case {
    const char* what;
    std::vector<double> melody;
    std::vector<double> voice;
    bool scale;
    double floor;
    std::vector<double> expected;
  };
  for (const auto& c : std::vector<Case>{
           // A line under the melody is lifted onto the in-scale thirds above it.
           {"crossed", {60, 62, 64}, {55, 57, 59}, true, 48, {64, 65, 67}},
           // Thirds that move with the melody stay.
           {"kept", {60, 62, 64}, {64, 65, 67}, true, 48, {64, 65, 67}},
           // A note above 96 comes down to the nearer simple third: 94 costs
           // 9.32 against 9.69 for 93.
           {"lowered", {90}, {98}, false, 60, {94}},
           // With both thirds under the floor it stays where it is.
           {"floor", {90}, {98}, false, 95, {98}},
           // Nothing above 99 is admissible but the hard cap itself.
           {"cap", {99}, {90}, false, 60, {100}}}) {
    auto in = above_input("simple-harmony-3rds", c.melody, c.voice, c.scale);
    in.harmonyMinPitchUpper = c.floor;
    EXPECT_EQ(pitches(above::interval_single_above_probe(in)[0]), c.expected) << c.what;
  }
}

TEST(IntervalSingleVoice, SixthsAbove) {
  // C major with its tonic triad: every note takes a sixth above the melody.
  auto in = above_input("simple-harmony-6ths", {60, 62, 64, 65}, {55, 57, 59, 60}, true);
  const auto out = above::interval_single_above_probe(in);
  const auto p = pitches(out[0]);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double d = p[i] - in.melodyNotes->at(i).pitch;
    EXPECT_TRUE(d == 8 || d == 9) << i << ": " << p[i];
  }
}

TEST(IntervalSingleVoice, ThirdBelow) {
  struct Case {
    const char* what;
    std::vector<double> melody;
    std::vector<double> voice;
    std::vector<double> expected;
  };
  for (const auto& c : std::vector<Case>{
           // A major third under the melody is kept.
           {"kept", {64}, {60}, {60}},
           // Off the scale: the nearest in-scale sixth below is the cheapest
           // line, and the repair sweep then moves it onto the minor third.
           {"sixth to third", {72}, {63}, {69}},
           // Under a melody this low nothing fits below the floor of 30, so
           // the voice crosses above it onto the first sixth over 40.
           {"crossing", {31}, {29}, {40}}}) {
    EXPECT_EQ(pitches(below::interval_single_below_probe(below_input(c.melody, c.voice))[0]), c.expected) << c.what;
  }
}

TEST(IntervalSingleVoice, BelowProbe) {
  constexpr const char* kProbe = "outputAdapterIntervalSingleBelowFamily.runOutputAdapterIntervalSingleBelowFinalizationPasses";
  const std::string voice = R"("voices":[{"id":"h","notes":[{"pitch":60,"start":0,"duration":1,"velocity":0.8}]}])";
  const std::string rest = R"("preset":"simple-harmony-3rds","placement":"below",)"
                           R"("melodyNotes":[{"pitch":64,"start":0,"duration":1,"velocity":0.8}],"tonic":0,)"
                           R"("scalePitchClasses":[0,2,4,5,7,9,11],"bassVoiceIdx":-1,"harmonyMinPitchBass":28,)"
                           R"("harmonyMinPitchUpper":40,"harmonyMaxBelow":84,"harmonyMaxAbove":84,"voiceCount":1)";
  const char* kept = R"([{"id":"h","notes":[{"pitch":60,"start":0,"duration":1,"velocity":0.8}]}])";
  probe_test::run_cases({
      {kProbe, "[{" + voice + "," + rest + "}]", kept, ""},
      {kProbe, "[{" + voice + R"(,"chordStates":null,)" + rest + "}]", nullptr,
       "invalid type: null, expected a sequence"},
      {kProbe, "[7]", nullptr, "invalid type: integer `7`, expected struct IntervalSingleBelowProbeInput"},
      {kProbe, "[]", nullptr, "invalid length 0, expected a tuple of size 1"},
  });
}
