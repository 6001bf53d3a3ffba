/*
 * Exercises three repairs that each take voices and give back adjusted voices: distances between
 * voices that start together, leaps that are not followed by a step back, and voices that all move
 * in parallel with the melody. In each, a candidate pitch must pass range, order or melody checks,
 * and when none passes the original pitch stays. The tables therefore mix rows that change with
 * rows that must come back as they were.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "repair/post_generation_repair.hpp"
#include "support/repair_test_support.hpp"

using namespace repair_test;

namespace {

TEST(RepairSpacing, PairsAtCommonOnsets) {
  struct Case {
    const char* what;
    pgr::Voices voices;
    std::optional<pgr::SpacingRepairConfig> config;
    double max_pitch;
    Pitches expected;
  };
  const pgr::SpacingRepairConfig min3{3.0, std::nullopt};
  const pgr::SpacingRepairConfig max12{std::nullopt, 12.0};
  // Corrections are whole octaves. Without a config a unison or a gap above 24 is treated: 85 - 60
  // = 25 lifts 60 to 72, while 84 - 60 = 24 stays. In the last row two voices allow two passes, so
  // 60 goes to 72 and then 84 and stops there, although 100 - 84 = 16 still exceeds the limit of
  // 12.
  const Case cases[] = {
      {"unison: the second voice goes down an octave", voices({{60}, {60}}), std::nullopt, 96, {{60}, {48}}},
      {"unison near the floor: up an octave instead", voices({{30}, {30}}), std::nullopt, 96, {{30}, {42}}},
      {"25 apart: the lower voice rises", voices({{85}, {60}}), std::nullopt, 96, {{85}, {72}}},
      {"the lower voice may be the first", voices({{60}, {85}}), std::nullopt, 96, {{72}, {85}}},
      {"exactly 24 apart: left alone", voices({{84}, {60}}), std::nullopt, 96, {{84}, {60}}},
      {"a major second under minSpacing 3", voices({{62}, {60}}), min3, 96, {{62}, {48}}},
      {"a rise above the maximum is not made", voices({{120}, {90}}), std::nullopt, 96, {{120}, {90}}},
      {"nor the octave up from the floor", voices({{30}, {30}}), std::nullopt, 40, {{30}, {30}}},
      {"passes per pair are bounded by the voice count", voices({{100}, {60}}), max12, 127, {{100}, {84}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::repair_spacing_violations_impl(c.voices, c.config, c.max_pitch)), c.expected);
  }
  // Starts are matched exactly.
  const pgr::Voices apart = {voice("a", {note(60, 0)}), voice("b", {note(60, 0.0001)})};
  // The two 60s form a unison only if their starts are equal, and 0.0001 of a beat is enough to
  // keep them apart.
  EXPECT_EQ(pgr::repair_spacing_violations(apart, std::nullopt), apart);
  const auto single = voices({{60, 60}});
  EXPECT_EQ(pgr::repair_spacing_violations(single, std::nullopt), single);
}

TEST(RepairUnrecoveredLeaps, StepBackAfterALeap) {
  struct Case {
    const char* what;
    std::vector<double> line;
    std::optional<std::vector<double>> allowed;
    std::optional<std::vector<Note>> melody;
    std::optional<std::vector<double>> intervals;
    std::vector<double> expected;
  };
  const std::vector<double> c_major = {0, 2, 4, 5, 7, 9, 11};
  const std::vector<Note> mel66 = {note(66, 2)};
  const std::vector<Note> mel57 = {note(57, 2)};
  // The third note is the one that moves. After 60 to 69 the usual target is 67, two semitones
  // back; melody 66 is a semitone from that, so 66 is taken. With melody 57 and preferred class 0,
  // 69 - 57 = 12 already fits and the repeated 69 stays. In the last row the target 18 is raised
  // to 24, which lies above 20 and so continues the leap instead of answering it.
  const Case cases[] = {
      {"a leap of 7 is not treated", {60, 67, 67}, std::nullopt, std::nullopt, std::nullopt, {60, 67, 67}},
      {"a leap of 8 is", {60, 68, 68}, std::nullopt, std::nullopt, std::nullopt, {60, 68, 66}},
      {"a step of 2 back resolves it", {60, 69, 67}, std::nullopt, std::nullopt, std::nullopt, {60, 69, 67}},
      {"a repeated note does not", {60, 69, 69}, std::nullopt, std::nullopt, std::nullopt, {60, 69, 67}},
      {"the first allowed step back", {60, 69, 69}, c_major, std::nullopt, std::nullopt, {60, 69, 67}},
      {"a step a semitone from the melody gives way to the next", {60, 69, 69}, std::nullopt, mel66, std::nullopt,
       {60, 69, 66}},
      {"a preferred interval with the melody is kept", {60, 69, 69}, std::nullopt, mel57, std::vector<double>{0},
       {60, 69, 69}},
      {"a target clamped to 24 is no longer a step back", {10, 20, 20}, std::nullopt, std::nullopt, std::nullopt,
       {10, 20, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pgr::Voices in = {voice("v", line({c.line[0], c.line[1], c.line[2]}))};
    EXPECT_EQ(pitches(pgr::repair_unrecovered_leaps(in, c.allowed, c.melody, c.intervals))[0], c.expected);
  }
}

TEST(RepairUnrecoveredLeaps, NotesComeBackInStartOrder) {
  const pgr::Voices in = {voice("v", {note(69, 1), note(69, 2), note(60, 0)})};
  // The leap from 60 to 69 exists only in start order; as listed, the voice begins with the two
  // 69s. The repair has to sort before it looks for leaps.
  const auto out = pgr::repair_unrecovered_leaps(in, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(out[0].notes.size(), 3u);
  EXPECT_EQ(out[0].notes[0].start, 0);
  EXPECT_EQ(out[0].notes[1].start, 1);
  EXPECT_EQ(out[0].notes[2].start, 2);
  EXPECT_EQ(pitches(out)[0], (std::vector<double>{60, 69, 67}));
  // A target clamped to the maximum is dropped too.
  const pgr::Voices down = voices({{90, 80, 80}});
  // After the fall from 90 to 80 the step back would be 82, but the maximum of 70 pulls it below
  // 80, in the direction of the leap.
  EXPECT_EQ(pgr::repair_unrecovered_leaps_impl(down, std::nullopt, std::nullopt, 70, std::nullopt), down);
}

TEST(RepairParallelMotion, BreaksLockstepWithTheMelody) {
  struct Case {
    const char* what;
    std::vector<Note> melody;
    pgr::Voices voices;
    Pitches expected;
  };
  // A repair needs the melody and every voice to move the same way. The voice that yields keeps
  // its earlier pitch, so 67, 69 becomes 67, 67. In the last row a hold at 64 would fall below the
  // second voice's 65.
  const Case cases[] = {
      {"two voices: the first holds its pitch", line({72, 74}), voices({{67, 69}, {60, 62}}), {{67, 67}, {60, 62}}},
      {"three voices: the second holds", line({84, 86}), voices({{79, 81}, {72, 74}, {60, 62}}),
       {{79, 81}, {72, 72}, {60, 62}}},
      {"contrary motion in one voice: nothing to break", line({72, 74}), voices({{67, 69}, {62, 60}}),
       {{67, 69}, {62, 60}}},
      {"the melody holds: nothing to break", line({72, 72}), voices({{67, 69}, {60, 62}}), {{67, 69}, {60, 62}}},
      // Holding, or one or two steps against the melody, would put the first
      // voice under the second: no candidate is accepted.
      {"the hold would break the voice order", line({72, 74}), voices({{64, 66}, {63, 65}}), {{64, 66}, {63, 65}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pitches(pgr::repair_parallel_motion(c.melody, c.voices, std::nullopt, "below")), c.expected);
  }
  // A voice without a note within 0.01 of an onset disables that onset pair.
  const pgr::Voices late = {voice("a", {note(67, 0), note(69, 1)}), voice("b", {note(60, 0), note(62, 1.02)})};
  const std::vector<Note> melody = {note(72, 0), note(74, 1), note(76, 1.02)};
  // The second voice's 1.02 lies 0.02 from onset 1, outside the tolerance, and onset 1 belongs to
  // both pairs of neighbouring melody onsets, so neither pair is repaired.
  EXPECT_EQ(pgr::repair_parallel_motion(melody, late, std::nullopt, "below"), late);
}

}  // namespace
