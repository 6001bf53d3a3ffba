// The counterpoint route: its weights by voice count, the register of each
// voice and the assembled result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planning/tier1_orchestrator.hpp"
#include "routes/counterpoint_types.hpp"
#include "routes/route_pipelines.hpp"
#include "routes/route_pipelines_counterpoint.hpp"

namespace {

using harmony_core::types::Note;
namespace cpt = harmony_core::engine::counterpoint_types;
namespace rp = harmony_core::engine::route_pipelines;
namespace hs = harmony_core::engine::harmonic_skeleton;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

// Fills in just what these tests need: a position and symbol for each chord, and a tonic of 0.
hs::HarmonicSkeletonResult skeleton_of(std::vector<std::pair<double, std::string>> chords) {
  hs::HarmonicSkeletonResult s;
  for (auto& [pos, sym] : chords) {
    hs::SkeletonChord c;
    c.position = pos;
    c.chord = sym;
    s.skeleton.push_back(c);
  }
  s.tonic = 0;
  return s;
}

// "Ode to Joy", first phrase, in C major.
std::vector<Note> ode() {
  const double pitches[] = {64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 64, 62, 62};
  std::vector<Note> out;
  // Note i starts at i and lasts 1, so a chord at position 4 lines up with the fifth note, pitch
  // 67.
  for (std::size_t i = 0; i < std::size(pitches); ++i)
    out.push_back(Note{pitches[i], static_cast<double>(i), 1, std::nullopt, std::nullopt});
  return out;
}

// The one-voice weights leave the third/sixth and chord-tone bonuses unset, not zero. The two
// guards each belong to one combination: the first to one voice below, the second to exactly two
// voices above, so three voices above must not switch it on.
TEST(CounterpointRouteTest, ConfigurationByVoiceCount) {
  const auto one_below = rp::counterpoint_route_config(1, "below");
  EXPECT_EQ(one_below.contraryMotionBonus, 15);
  EXPECT_EQ(one_below.parallelMotionPenalty, -8);
  EXPECT_EQ(one_below.largeLeapPenalty, -15);
  EXPECT_FALSE(one_below.thirdSixthBonus.has_value());
  EXPECT_FALSE(one_below.chordToneBonus.has_value());
  EXPECT_EQ(one_below.enforcePrimaryBelowVerticalSonorityGuard, true);
  EXPECT_EQ(one_below.enforceCounterpoint2vAboveChordIdentityGuard, false);
  const auto one_above = rp::counterpoint_route_config(1, "above");
  EXPECT_EQ(one_above.enforcePrimaryBelowVerticalSonorityGuard, false);
  EXPECT_EQ(one_above.enforceCounterpoint2vAboveChordIdentityGuard, false);
  const auto two_above = rp::counterpoint_route_config(2, "above");
  EXPECT_EQ(two_above.enforceCounterpoint2vAboveChordIdentityGuard, true);
  EXPECT_EQ(two_above.thirdSixthBonus, 20);
  EXPECT_EQ(rp::counterpoint_route_config(2, "below").enforceCounterpoint2vAboveChordIdentityGuard, false);
  const auto three = rp::counterpoint_route_config(3, "above");
  EXPECT_EQ(three.contraryMotionBonus, 25);
  EXPECT_EQ(three.staticPitchPenalty, -10);
  EXPECT_EQ(three.enforceCounterpoint2vAboveChordIdentityGuard, false);
  EXPECT_EQ(three.placement, "above");
}

TEST(CounterpointRouteTest, RegisterNarrowing) {
  struct Case {
    harmony_core::engine::tier2_types::VoiceRange range;
    double voices;
    const char* placement;
    double index;
    cpt::VoiceRange expected;
  };
  // Expected bounds can be wider than the input. The first row goes from 10 wide to 46..60, and
  // the second and fifth rows also end up 14 wide, at 82..96 and 36..50. The fourth row has its
  // low end raised from 50 to 55, and the three-voice row passes through unchanged.
  const Case cases[] = {
      {{50, 60}, 1, "below", 0, {46, 60}},
      {{80, 100}, 1, "above", 0, {82, 96}},
      {{60, 90}, 2, "above", 0, {60, 79}},
      {{50, 70}, 2, "above", 1, {55, 70}},
      {{30, 40}, 2, "below", 1, {36, 50}},
      {{40, 70}, 3, "above", 1, {40, 70}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rp::counterpoint_voice_register(c.range, c.voices, c.placement, c.index), c.expected)
        << c.range.min << ".." << c.range.max << " " << c.placement;
}

TEST(CounterpointRouteTest, WritesVoicesAndChordStates) {
  // One request is reused for the three runs, with the voice count and placement changed between
  // them. The placement stays unset until the two-voice run.
  rp::OracleInput request;
  request.melodyNotes = ode();
  // The pitch list repeats the notes' pitches in the same order, so the two must be filled from
  // the same melody.
  for (const Note& n : request.melodyNotes) request.melodyPitches.push_back(n.pitch);
  request.scalePitchClasses = kCMajor;
  request.preset = "counterpoint";
  harmony_core::engine::tier1_orchestrator::Tier1Result tier1;
  tier1.harmonicSkeleton = skeleton_of({{0, "I"}, {4, "V"}, {8, "I"}, {12, "V"}});
  tier1.melodyRange = harmony_core::engine::tier1_orchestrator::analyze_melody_range(request.melodyNotes);

  request.voiceCount = 0;
  auto none = rp::run_counterpoint_pipeline(request, tier1);
  // Asserting here stops the test before value() is called on a failed result.
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().voices.empty());
  // With no voices to write, the route still gives one chord state for each of the four skeleton
  // chords.
  ASSERT_EQ(none.value().chordStates.size(), 4U);
  // V in C has pitch classes 7, 11 and 2, and adding 60 to each gives 67, 71, 62. The order is
  // root, third, fifth, so the list is not sorted by pitch.
  EXPECT_EQ(none.value().chordStates[1].voicing, (std::vector<double>{67, 71, 62}));
  EXPECT_EQ(none.value().chordStates[1].chord, "V");
  EXPECT_FALSE(none.value().augmentedScalePitchClasses.has_value());

  request.voiceCount = 1;
  auto one = rp::run_counterpoint_pipeline(request, tier1);
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one.value().voices.size(), 1U);
  EXPECT_EQ(one.value().voices[0].notes.size(), request.melodyNotes.size());
  for (const auto& n : one.value().voices[0].notes) EXPECT_TRUE(n.isChordTone);
  // A second run on the same input must give an equal result, which would fail if state were
  // carried over between runs.
  EXPECT_EQ(rp::run_counterpoint_pipeline(request, tier1).value(), one.value());

  request.voiceCount = 2;
  request.placement = "above";
  auto two = rp::run_counterpoint_pipeline(request, tier1);
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two.value().voices.size(), 2U);
  // The voice's index matches its place in the list, counted from 0.
  EXPECT_EQ(two.value().voices[1].voiceIndex, 1);
}

}  // namespace
