/*
 * Checks the pass that moves the lowest of three voices onto the chord root when it doubles the
 * melody's pitch class in another octave. Most tests send a single-position stack through run_one,
 * which builds the voices, runs the pass in place and returns the three pitches. Longer lines then
 * check repeated runs and voices of unequal length, and the candidate search is tested directly at
 * its bounds.
 */
#include "families/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/three_voice_support.hpp"

namespace deshadow = harmony_core::engine::output_adapter_basic_triads_bass_deshadow;
using three_voice_support::line;
using three_voice_support::pitches;
using three_voice_support::voices_of;

namespace {

struct Case {
  const char* name;
  double melody;
  std::vector<double> stack;  // voices 0, 1, 2 at the one position
  std::optional<double> root;
  double floor;
  std::vector<double> expected;
};

// The count is passed apart from the stack, which always has three voices, so the gate test can
// claim four.
std::vector<double> run_one(const Case& c, const std::string& preset = "basic-triads", std::size_t count = 3) {
  auto voices = voices_of({{c.stack[0]}, {c.stack[1]}, {c.stack[2]}});
  const auto melody = line({c.melody});
  const std::vector<std::optional<double>> roots{c.root};
  deshadow::run_basic_triads_bass_deshadow_pass(voices, count, {preset, melody, roots, c.floor});
  return {voices[0].notes[0].pitch, voices[1].notes[0].pitch, voices[2].notes[0].pitch};
}

TEST(BassDeshadow, MovesTheShadowingLowestNoteOntoTheRoot) {
  // In the first case melody 72 and bass 48 share class 0. Root class 9 offers 45 and 57 above the
  // floor of 36, but 57 is not under the middle voice at 55, so 45 is taken. In the second the
  // middle voice is at 62 and both fit; 57 is 3 away from 60 and 45 is 15 away, so 57 wins.
  const Case cases[] = {
      {"only candidate under the middle voice", 72, {64, 55, 48}, 9, 36, {64, 55, 45}},
      {"nearest of two candidates", 72, {67, 62, 60}, 9, 36, {67, 62, 57}},
      {"root a semitone from the melody", 72, {64, 55, 48}, 11, 36, {64, 55, 48}},
      {"root a tritone from the melody", 72, {64, 55, 48}, 6, 36, {64, 55, 48}},
      {"root on the melody's class", 72, {64, 55, 48}, 0, 36, {64, 55, 48}},
      {"lowest voice on the melody pitch", 60, {67, 64, 60}, 9, 36, {67, 64, 60}},
      {"lowest voice not on the melody's class", 72, {64, 55, 50}, 9, 36, {64, 55, 50}},
      {"bass floor above the ceiling", 72, {64, 55, 48}, 9, 53, {64, 55, 48}},
      {"no root at the position", 72, {64, 55, 48}, std::nullopt, 36, {64, 55, 48}},
      {"lowest voice need not be the last", 72, {48, 64, 55}, 9, 36, {45, 64, 55}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_one(c), c.expected) << c.name;
}

TEST(BassDeshadow, EqualLowestPitchesMoveTheSmallerVoiceIndex) {
  // Voices 1 and 2 share the lowest pitch 48; voice 1 counts as the lowest.
  EXPECT_EQ(run_one({"", 72, {64, 48, 48}, 9, 36, {}}), (std::vector<double>{64, 45, 48}));
}

// Two presets pass the gate. Another preset, a count of four or a missing root list leaves the
// stack as it was.
TEST(BassDeshadow, GateOnPresetVoiceCountAndRoots) {
  const Case c{"", 72, {64, 55, 48}, 9, 36, {}};
  EXPECT_EQ(run_one(c, "gospel-voicings"), (std::vector<double>{64, 55, 45}));
  EXPECT_EQ(run_one(c, "four-part-satb"), c.stack);
  EXPECT_EQ(run_one(c, "basic-triads", 4), c.stack);
  auto voices = voices_of({{64}, {55}, {48}});
  const auto melody = line({72});
  deshadow::run_basic_triads_bass_deshadow_pass(voices, 3, {"basic-triads", melody, std::nullopt, 36});
  EXPECT_EQ(pitches(voices)[2][0], 48);
}

TEST(BassDeshadow, IsIdempotentAndLeavesPositionsPastTheShortestAlone) {
  const auto melody = line({72, 67, 64, 72, 71, 69});
  const std::vector<std::optional<double>> roots{9, 0, 4, 5, std::nullopt, 2};
  auto once = voices_of({{64, 60, 59, 67, 62, 65}, {55, 55, 55, 60, 55, 57}, {48, 43, 40, 48, 47, 45}});
  once[2].notes.pop_back();  // the bass is one note short
  deshadow::run_basic_triads_bass_deshadow_pass(once, 3, {"basic-triads", melody, roots, 36});
  auto twice = once;
  deshadow::run_basic_triads_bass_deshadow_pass(twice, 3, {"basic-triads", melody, roots, 36});
  EXPECT_EQ(pitches(twice), pitches(once));
  // At the second position melody 67 and bass 43 share class 7, and root class 0 offers 36 and 48;
  // 48 is nearer. The third keeps 40 because the root is the melody's own class, and the fifth
  // keeps 47 because it has no root. A moved note no longer shares the melody's class, so a second
  // run finds nothing to move.
  EXPECT_EQ(pitches(once)[2], (std::vector<double>{45, 48, 40, 53, 47}));
  EXPECT_EQ(pitches(once)[0][5], 65);
}

// Both bounds are inclusive, as 45 to 57 returns both ends. Huge bounds are cut to the MIDI range,
// so the search from 120 stops before 132, and a NaN bound gives an empty list.
TEST(BassDeshadow, PitchesOfAClassStayInsideTheBoundsAndTheMidiRange) {
  EXPECT_EQ(deshadow::pitches_of_pc(9, 36, 52), (std::vector<double>{45}));
  EXPECT_EQ(deshadow::pitches_of_pc(9, 45, 57), (std::vector<double>{45, 57}));
  EXPECT_TRUE(deshadow::pitches_of_pc(9, 46, 56).empty());
  EXPECT_EQ(deshadow::pitches_of_pc(0, -1e300, 13), (std::vector<double>{0, 12}));
  EXPECT_EQ(deshadow::pitches_of_pc(0, 120, 1e300), (std::vector<double>{120}));
  EXPECT_TRUE(deshadow::pitches_of_pc(0, 0, std::nan("")).empty());
}

}  // namespace
