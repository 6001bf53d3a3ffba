/*
 * Checks the scores that judge how well a chord fits a melody, using short melodies whose results
 * can be worked out by hand. The position of a beat in its bar sets a weight, and that weight
 * multiplied by note length drives the implication score. Phrase boundaries become a list of
 * phrase-final beats, which is the kind of list the resolution score uses to tell a phrase end
 * from an interior beat. Most results are compared exactly, so a change in rounding, limits or NaN
 * handling shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "planning/melodic_chord_implication.hpp"
#include "planning/melodic_harmonic_alignment.hpp"
#include "planning/resolution_awareness.hpp"

namespace mci = harmony_core::engine::melodic_chord_implication;
namespace mha = harmony_core::engine::melodic_harmonic_alignment;
namespace ra = harmony_core::engine::resolution_awareness;
using harmony_core::types::Note;
using harmony_core::engine::cadence_detector::PhraseBoundary;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Note note(double pitch, double start, double duration) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

PhraseBoundary boundary(double note_index) {
  PhraseBoundary b;
  b.noteIndex = note_index;
  return b;
}

// Semitones above the tonic, with the tonic first. The order matters: the resolution test below
// rotates the same major scale and expects 0.
const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kCMinor = {0, 2, 3, 5, 7, 8, 10};

}  // namespace

// Both functions reduce the beat to its position in the bar and then pick a step: bar start,
// middle, another whole beat, or anything else. Beat 8 in a bar of 4 is position 0, so both give
// 1. Beat -1 in a bar of 3 wraps to 2, a whole beat but not a middle, so they give 0.5 and 0.25.
TEST(BeatWeights, StrongBeatWeightAndBeatStrengthFollowTheBarPosition) {
  struct Case {
    double beat;
    double bar;
    double weight;    // strong_beat_weight
    double strength;  // beat_strength
  };
  const Case cases[] = {
      {0, 4, 1.0, 1.0},
      {8, 4, 1.0, 1.0},
      {2, 4, 0.7, 0.5},
      {1, 4, 0.5, 0.25},
      {2.5, 4, 0.35, 0.1},
      {3.9999995, 4, 0.5, 0.25},  // near the whole beat 4, but the position itself is not 0
      {1.5, 3, 0.35, 0.1},        // odd bars have no middle
      {3, 3, 1.0, 1.0},
      {-1, 3, 0.5, 0.25},  // position 2
      {kNaN, 4, 0.35, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.beat) + " in " + std::to_string(c.bar));
    EXPECT_EQ(mci::strong_beat_weight(c.beat, c.bar), c.weight);
    EXPECT_EQ(mha::beat_strength(c.beat, c.bar), c.strength);
  }
}

TEST(BeatWeights, BarLengthsThatAreNotPositive) {
  // The weight falls back to a bar of 4; the strength takes the bar as given.
  EXPECT_EQ(mci::strong_beat_weight(2, 0), 0.7);
  // With the bar taken as 4, beat 2.5 lies off the beat and weighs 0.35, while beat 2 in the lines
  // around it is the middle and weighs 0.7.
  EXPECT_EQ(mci::strong_beat_weight(2.5, -3), 0.35);
  EXPECT_EQ(mci::strong_beat_weight(2, kNaN), 0.7);
  // Beat 0 is worth 1 in a bar of positive length, but a bar of 0 or NaN gives no usable position,
  // so the lowest step comes back.
  EXPECT_EQ(mha::beat_strength(0, 0), 0.1);
  EXPECT_EQ(mha::beat_strength(0, kNaN), 0.1);
}

TEST(MelodicImplication, WeighsNotesByDurationAndBeat) {
  // The weights are G 1 x 1, A 1 x 0.5 and B 1.5 x 0.35 = 0.525, in total 2.025. V in C is G, B,
  // D, so G and B count and the score is 1.525 / 2.025.
  const std::vector<Note> bar = {note(67, 0, 1), note(69, 1, 1), note(71, 2.5, 1.5)};
  EXPECT_DOUBLE_EQ(mci::melodic_implication_score(bar, "V", 0, 4), 0.7530864197530864);
  EXPECT_EQ(mci::melodic_implication_score(bar, "V", 0, 4), 1.525 / 2.025);
  // A bar length of 0 counts as 4.
  EXPECT_EQ(mci::melodic_implication_score(bar, "V", 0, 0), 1.525 / 2.025);
  // The seventh of a four-note chord counts; a symbol outside the vocabulary is "I".
  EXPECT_EQ(mci::melodic_implication_score(std::vector<Note>{note(65, 0, 1)}, "V7", 0, 4), 1.0);
  EXPECT_EQ(mci::melodic_implication_score(std::vector<Note>{note(64, 0, 1)}, "bVII", 0, 4), 1.0);
  // Pitch classes are normalised and compared with the key's tones.
  EXPECT_EQ(mci::melodic_implication_score(std::vector<Note>{note(69, 0, 1)}, "V", 2, 4), 1.0);
}

// The score divides by the total weight, so a total of zero or NaN needs an answer of its own. In
// the negative case, counting the -2 would give -2 / -1.5, which is above 1; ignoring it leaves
// just the D, which is not in I, and so 0 / 0.5.
TEST(MelodicImplication, NoWeightGivesZero) {
  EXPECT_EQ(mci::melodic_implication_score(std::vector<Note>{}, "I", 0, 4), 0);
  EXPECT_EQ(mci::melodic_implication_score(std::vector<Note>{note(60, 0, 0), note(64, 1, 0)}, "I", 0, 4), 0);
  // Negative durations weigh nothing.
  EXPECT_EQ(mci::melodic_implication_score(std::vector<Note>{note(60, 0, -2), note(62, 1, 1)}, "I", 0, 4), 0);
  // A NaN duration leaves no usable total.
  EXPECT_EQ(mci::melodic_implication_score(std::vector<Note>{note(60, 0, kNaN)}, "I", 0, 4), 0);
}

TEST(PhraseFinalBeats, OneBeatPerNamedNoteInFirstOccurrenceOrder) {
  // Indices 0 to 3 stand for beats 0, 1, 1 and 3. The result keeps the order of the boundaries and
  // is not sorted by time, so naming notes 3, 1, 2, 0 gives {3, 1, 0}.
  const std::vector<Note> melody = {note(60, 0, 1), note(62, 1, 1), note(64, 1, 1), note(65, 3, 1)};
  using Boundaries = std::vector<PhraseBoundary>;
  EXPECT_EQ(ra::compute_phrase_final_beats(std::nullopt, melody), std::vector<double>{});
  EXPECT_EQ(ra::compute_phrase_final_beats(Boundaries{}, melody), std::vector<double>{});
  EXPECT_EQ(ra::compute_phrase_final_beats(Boundaries{boundary(0)}, std::vector<Note>{}), std::vector<double>{});
  // Notes 1 and 2 start at the same beat: it appears once.
  EXPECT_EQ(ra::compute_phrase_final_beats(Boundaries{boundary(3), boundary(1), boundary(2), boundary(0)}, melody),
            (std::vector<double>{3, 1, 0}));
  // Negative, fractional, past-the-end and NaN indices are skipped.
  EXPECT_EQ(ra::compute_phrase_final_beats(
                Boundaries{boundary(-1), boundary(1.5), boundary(4), boundary(kNaN), boundary(3)}, melody),
            (std::vector<double>{3}));
}

// NaN is unequal to itself, so a duplicate check by == would keep both starts; two NaN starts have
// to count as the same beat.
TEST(PhraseFinalBeats, NaNStartsAreKeptOnce) {
  const std::vector<Note> melody = {note(60, kNaN, 1), note(62, kNaN, 1)};
  const auto beats = ra::compute_phrase_final_beats(std::vector<PhraseBoundary>{boundary(0), boundary(1)}, melody);
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_TRUE(std::isnan(beats[0]));
}

TEST(ResolutionAwareness, ScoresTonicChordsUnderTonicOrThirdOnWholeBeats) {
  struct Case {
    const char* what;
    std::optional<double> onset;
    const char* chord;
    std::vector<double> scale;
    double beat;
    double bar;
    double interior;
    double want;
  };
  const std::vector<double> chromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // The phrase ends at beat 4 and the tonic is C. A match on beat 4 is worth 1, and on another
  // whole beat the interior weight limited to 0..1, so 1.7 gives 1 and -0.2 gives 0. Root and
  // melody note must both fit: E flat is the minor third of C, yet under vi, which is not rooted
  // on C, it earns nothing. V/iv passes because the dominant of F is C.
  const Case cases[] = {
      {"tonic at the phrase end", 72, "I", kCMajor, 4, 4, 0.5, 1.0},
      {"major third at the phrase end", 64, "I", kCMajor, 4, 4, 0.5, 1.0},
      {"interior whole beat", 60, "I", kCMajor, 1, 4, 0.5, 0.5},
      {"off the beat", 60, "I", kCMajor, 1.5, 4, 0.5, 0},
      {"no onset", std::nullopt, "I", kCMajor, 4, 4, 0.5, 0},
      {"fifth is not enough", 67, "I", kCMajor, 4, 4, 0.5, 0},
      {"bar length zero", 60, "I", kCMajor, 4, 0, 0.5, 0},
      {"minor third under i", 63, "i", kCMinor, 4, 4, 0.5, 1.0},
      {"minor third under vi", 63, "vi", kCMinor, 4, 4, 0.5, 0},
      {"V/iv is rooted on the tonic", 60, "V/iv", kCMajor, 4, 4, 0.5, 1.0},
      {"unknown symbols count as I", 60, "bVII", kCMajor, 4, 4, 0.5, 1.0},
      {"chromatic scale", 60, "I", chromatic, 4, 4, 0.5, 0},
      {"scale not starting on the tonic", 60, "I", {2, 4, 5, 7, 9, 11, 0}, 4, 4, 0.5, 0},
      {"two-entry scale: major third", 64, "I", {0, 7}, 4, 4, 0.5, 1.0},
      {"two-entry scale: minor third does not count", 63, "I", {0, 7}, 4, 4, 0.5, 0},
      {"interior weight above 1", 60, "I", kCMajor, 1, 4, 1.7, 1.0},
      {"interior weight below 0", 60, "I", kCMajor, 1, 4, -0.2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ra::ResolutionAwarenessInput input;
    input.onset_pitch = c.onset;
    input.chord = c.chord;
    input.scale = c.scale;
    input.phrase_final_beats = {4};
    input.tonic = 0;
    input.beat = c.beat;
    input.beats_per_bar = c.bar;
    input.interior_weight = c.interior;
    EXPECT_EQ(ra::resolution_awareness_score(input), c.want);
  }
}

// Limiting the interior weight to 0..1 lets a NaN through, so it surfaces in the score instead of
// turning into 0 or 1.
TEST(ResolutionAwareness, NaNInteriorWeightAndNaNBeats) {
  ra::ResolutionAwarenessInput input;
  input.onset_pitch = 60;
  input.chord = "I";
  input.scale = kCMajor;
  input.beat = 1;
  input.beats_per_bar = 4;
  input.interior_weight = kNaN;
  EXPECT_TRUE(std::isnan(ra::resolution_awareness_score(input)));
  // A NaN beat is never a whole beat.
  input.beat = kNaN;
  // The list holds a NaN too, and the interior weight is still NaN from above; the 0 shows that
  // neither reaches the score.
  input.phrase_final_beats = {kNaN};
  EXPECT_EQ(ra::resolution_awareness_score(input), 0);
}
