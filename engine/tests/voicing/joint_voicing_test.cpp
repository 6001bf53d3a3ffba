#include "voicing/joint_voicing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "support/guard_test_support.hpp"

namespace harmony_core::engine::joint_voicing {
namespace {

using output_adapter_types::OutputHarmonyVoice;
using types::Note;

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

Note note(double pitch, double start) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = 1;
  return n;
}

OutputHarmonyVoice voice(const std::vector<double>& pitches) {
  OutputHarmonyVoice v;
  for (std::size_t i = 0; i < pitches.size(); ++i) v.notes.push_back(note(pitches[i], static_cast<double>(i)));
  return v;
}

using guard_test::pitches;

TEST(JointVoicing, ChordFactsComeFromThePositionOrTheTonicTriad) {
  const std::vector<std::optional<std::vector<double>>> chords = {std::vector<double>{7, 11, 14, 7}, std::nullopt,
                                                                   std::vector<double>{}};
  const ChordPcs g = resolve_chord_pcs(0, chords, 0);
  EXPECT_EQ(g.root, 7);
  EXPECT_EQ(g.third, 11);
  EXPECT_EQ(g.fifth, 2);
  EXPECT_EQ(g.pcs, (std::vector<double>{7, 11, 2}));
  for (const std::size_t p : {1u, 2u, 9u}) EXPECT_EQ(resolve_chord_pcs(p, chords, 2).pcs, (std::vector<double>{2, 6, 9}));
}

TEST(JointVoicing, CandidatesAreChordTonesThenScaleSteps) {
  const std::vector<double> triad = {0, 4, 7};
  EXPECT_EQ(voice_pitch_candidates(triad, false, kCMajor, 64, 60, 72), (std::vector<double>{60, 72, 64, 67}));
  // 62 and 65 are scale steps; 63 and 66 are not in the scale.
  EXPECT_EQ(voice_pitch_candidates(triad, true, kCMajor, 64, 60, 72), (std::vector<double>{60, 72, 64, 67, 62, 65}));
  EXPECT_TRUE(voice_pitch_candidates(triad, true, kCMajor, 64, 72, 60).empty());
  EXPECT_TRUE(voice_pitch_candidates(triad, false, kCMajor, 64, std::nan(""), 60).empty());
  // An enormous range stops at the keyboard's ends.
  EXPECT_EQ(voice_pitch_candidates(std::vector<double>{0}, false, kCMajor, 0, -1e300, 1e300).size(), 11u);
  // An unbounded range scans no chord tones; the scale steps still come.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(voice_pitch_candidates(triad, true, kCMajor, 64, -inf, 72), (std::vector<double>{62, 65}));
  EXPECT_TRUE(voice_pitch_candidates(triad, false, kCMajor, 64, 60, inf).empty());
}

TEST(JointVoicing, PairScoreTerms) {
  const ChordPcs c = resolve_chord_pcs(0, {}, 0);
  struct Case {
    double low, high, melody, start, score;
  } cases[] = {
      {64, 72, 79, 2.0, 30},   // whole triad on a strong beat, a preferred sixth apart
      {64, 72, 79, 1.5, 0},    // off the beat: no coverage terms
      {64, 72, 79, -2.0, 30},  // negative beats fold onto the bar
      {60, 67, 72, 0.0, -34},  // third missing (-28), lower voice on the melody's class (-6)
      {64, 76, 79, 1.0, -14},  // both on the third (-8), an octave is 3 from 9 (-6)
      {60, 70, 79, 1.0, -42},  // class 10 is harsh (-40), 1 from 9 (-2)
      {60, 65, 69, 1.0, -2},   // 1 from the preferred 4
  };
  for (const Case& k : cases) EXPECT_EQ(score_pair(k.low, k.high, k.melody, k.start, c), k.score) << k.low << "/" << k.high;
  // A chord of fewer than three classes never earns the full-triad bonus, and
  // the tones it lacks cost nothing.
  const std::vector<std::optional<std::vector<double>>> short_chords = {std::vector<double>{0, 7},
                                                                         std::vector<double>{4}};
  EXPECT_EQ(score_pair(60, 67, 72, 0.0, resolve_chord_pcs(0, short_chords, 0)), -6);  // only the melody doubling
  EXPECT_EQ(score_pair(64, 72, 79, 0.0, resolve_chord_pcs(1, short_chords, 0)), 0);
}

TEST(JointVoicing, MoveScoreTerms) {
  // Voice 1 leaps a fourth while the melody holds: hold +4, leap -12.
  EXPECT_EQ(score_move({60, 64}, {60, 69}, 0, {false, false}), -8);
  // A third hold in a row costs 7 more.
  EXPECT_EQ(score_move({60, 64}, {60, 69}, 0, {true, false}), -15);
  // Fifth to fifth upward is a parallel perfect even against a falling melody: 16 + 20 - 80.
  EXPECT_EQ(score_move({60, 67}, {62, 69}, -1, {false, false}), -44);
  // Both hold while the melody moves: 4 + 4 + 8 + 8.
  EXPECT_EQ(score_move({60, 67}, {60, 67}, 2, {false, false}), 24);
  // Voice 0 steps while the melody holds: +8 +6, voice 1 holds +4.
  EXPECT_EQ(score_move({60, 67}, {62, 67}, 0, {false, false}), 18);
}

JointVoicingContext context_for(const std::vector<Note>& melody, std::string_view placement) {
  JointVoicingContext c;
  c.melodyNotes = melody;
  c.placement = placement;
  c.scalePitchClasses = kCMajor;
  c.tonic = 0;
  c.lowerBound = 48;
  return c;
}

TEST(JointVoicing, AboveTheMelodyWithAFallbackPosition) {
  const std::vector<Note> melody = {note(60, 0), note(62, 1), note(90, 2), note(60, 3)};
  std::vector<OutputHarmonyVoice> voices = {voice({64, 65, 67, 64}), voice({67, 69, 72, 67})};
  const JointVoicingContext c = context_for(melody, "above");
  run_joint_voicing_stage(voices, 2, c);
  const std::vector<double> low = pitches(voices[0]);
  const std::vector<double> high = pitches(voices[1]);
  // No candidate lies above 90 under the ceiling of 84: that position keeps its pitches.
  EXPECT_EQ(low[2], 67);
  EXPECT_EQ(high[2], 72);
  for (const std::size_t p : {0u, 1u, 3u}) {
    EXPECT_GT(low[p], melody[p].pitch) << p;
    EXPECT_GE(high[p] - low[p], 3) << p;
    EXPECT_LE(high[p], 84) << p;
  }
  // The same call again gives the same pitches.
  std::vector<OutputHarmonyVoice> again = {voice({64, 65, 67, 64}), voice({67, 69, 72, 67})};
  run_joint_voicing_stage(again, 2, c);
  EXPECT_EQ(again, voices);
}

TEST(JointVoicing, LeavesVoicesAloneOutsideItsCase) {
  const std::vector<Note> melody = {note(60, 0), note(62, 1)};
  const std::vector<OutputHarmonyVoice> start = {voice({64, 65}), voice({67, 69}), voice({72, 74})};
  for (const std::size_t count : {1u, 3u}) {
    std::vector<OutputHarmonyVoice> v = start;
    run_joint_voicing_stage(v, count, context_for(melody, "above"));
    EXPECT_EQ(v, start) << count;
  }
  std::vector<OutputHarmonyVoice> v = {start[0], start[1]};
  run_joint_voicing_stage(v, 2, context_for({}, "above"));
  EXPECT_EQ(v[0], start[0]);
}

TEST(JointVoicing, BelowAndBothKeepTheirSides) {
  const std::vector<Note> melody = {note(72, 0), note(74, 1), note(76, 2), note(72, 3)};
  for (const std::string_view placement : {"below", "both"}) {
    std::vector<OutputHarmonyVoice> voices = {voice({60, 62, 64, 60}), voice({64, 65, 67, 64})};
    if (placement == "both") voices[1] = voice({76, 77, 79, 76});
    run_joint_voicing_stage(voices, 2, context_for(melody, placement));
    for (std::size_t p = 0; p < melody.size(); ++p) {
      const double low = voices[0].notes[p].pitch;
      const double high = voices[1].notes[p].pitch;
      if (placement == "below") EXPECT_LT(high, melody[p].pitch) << p;
      else EXPECT_TRUE(low < melody[p].pitch && melody[p].pitch < high) << p;
    }
  }
}

}  // namespace
}  // namespace harmony_core::engine::joint_voicing
