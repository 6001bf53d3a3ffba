#include "api/four_part_measures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace api = harmony_core::api;
using api::FpLines;
using api::Note;
using api::OutputHarmonyVoice;

namespace {

Note note(double pitch, double start, double duration) { return Note{pitch, start, duration, std::nullopt, std::nullopt}; }

OutputHarmonyVoice voice(std::vector<Note> notes) { return OutputHarmonyVoice{"harmony", std::move(notes)}; }

// Consecutive notes of `beats` beats each, one per pitch, from `start`.
std::vector<Note> run(std::initializer_list<double> pitches, double start = 0, double beats = 1) {
  std::vector<Note> out;
  for (const double p : pitches) {
    out.push_back(note(p, start, beats));
    start += beats;
  }
  return out;
}

// One melody note per pitch and one note per harmony voice, all at time 0.
FpLines stack_at_zero(double melody, std::initializer_list<double> harmony) {
  std::vector<OutputHarmonyVoice> voices;
  for (const double p : harmony) voices.push_back(voice({note(p, 0, 1)}));
  return api::fp_lines({note(melody, 0, 1)}, voices);
}

}  // namespace

TEST(FourPartWideLeaps, GapAndDistanceLimits) {
  struct Case {
    double second_start;
    double second_pitch;
    std::size_t expected;
  };
  const Case cases[] = {
      {2.0, 73, 1},    // gap 1.0, distance 13
      {2.01, 73, 0},   // gap over one beat
      {2.0, 72.5, 0},  // 12.5 is not more than 12.5
      {2.0, 47, 1},    // downward
      {0.5, 80, 1},    // overlapping notes
  };
  for (const Case& c : cases) {
    const auto v = voice({note(60, 0, 1), note(c.second_pitch, c.second_start, 1)});
    EXPECT_EQ(api::wide_leaps({v}), c.expected) << c.second_start << " " << c.second_pitch;
  }
}

TEST(FourPartWideLeaps, SortsByStartAndSumsOverVoices) {
  // Stored out of order: sorted, 74 -> 61 -> 60 has one leap; the stored
  // order 60 -> 74 -> 61 would have two.
  const auto unsorted = voice({note(60, 2, 1), note(74, 0, 1), note(61, 1, 1)});
  const auto two_leaps = voice(run({60, 74, 60}));
  const auto single = voice({note(90, 0, 1)});
  EXPECT_EQ(api::wide_leaps({unsorted}), 1u);
  EXPECT_EQ(api::wide_leaps({unsorted, two_leaps, single, voice({})}), 3u);
  EXPECT_EQ(api::wide_leaps({}), 0u);
}

TEST(FourPartOuterLeapPerfects, SimilarMotionIntoPerfectIntervals) {
  struct Case {
    const char* name;
    std::vector<double> top;
    std::vector<double> bottom;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"both down into two octaves", {72, 67}, {48, 43}, 1},
      {"top moves a whole tone", {69, 67}, {48, 43}, 0},
      {"bottom holds", {72, 67}, {43, 43}, 0},
      {"contrary motion", {72, 67}, {36, 43}, 0},
      {"into a fifth", {74, 67}, {55, 48}, 1},
      {"into a third", {72, 67}, {48, 40}, 0},
      {"up by a minor third into an octave", {60, 63}, {48, 51}, 1},
  };
  for (const Case& c : cases) {
    std::vector<Note> melody = run({c.top[0], c.top[1]});
    const auto bass = voice(run({c.bottom[0], c.bottom[1]}));
    EXPECT_EQ(api::outer_leap_perfects(melody, {bass}), c.expected) << c.name;
  }
}

TEST(FourPartOuterLeapPerfects, IntervalIsTakenAsANonNegativeRemainder) {
  // At the last step the top part lands a fourth below the bottom part
  // (57 - 62 = -5, i.e. 7 modulo 12): counted as a fifth.
  const std::vector<Note> melody = run({84, 84, 57});
  const auto bass = voice(run({70, 70, 62}));
  EXPECT_EQ(api::outer_leap_perfects(melody, {bass}), 1u);
  // -7 is 5 modulo 12: not counted.
  EXPECT_EQ(api::outer_leap_perfects(run({84, 84, 55}), {voice(run({70, 70, 62}))}), 0u);
}

TEST(FourPartOuterLeapPerfects, OuterLinesByMeanPitchWithTieRules) {
  const std::vector<Note> melody = run({72, 67});
  // Two bottom candidates with equal means: the first one is the bottom.
  const auto parallel = voice(run({48, 43}));
  const auto contrary = voice(run({43, 48}));
  EXPECT_EQ(api::outer_leap_perfects(melody, {parallel, contrary}), 1u);
  EXPECT_EQ(api::outer_leap_perfects(melody, {contrary, parallel}), 0u);
  // A voice with the melody's mean is the top (the last on ties); it moves up
  // against a falling bass.
  EXPECT_EQ(api::outer_leap_perfects(melody, {parallel, voice(run({67, 72}))}), 0u);
  // A single-note line is no candidate, but its start is still an onset time.
  EXPECT_EQ(api::outer_leap_perfects(melody, {voice({note(30, 0, 2)})}), 0u);
  EXPECT_EQ(api::outer_leap_perfects(melody, {}), 0u);
  EXPECT_EQ(api::outer_leap_perfects({}, {parallel, contrary}), 0u);
}

TEST(FourPartOuterLeapPerfects, SoundingNoteTolerance) {
  const std::vector<Note> melody = run({72, 67});
  // A bass note starting up to 0.02 after an onset sounds there (its start
  // also merges into that onset time); one starting later does not.
  EXPECT_EQ(api::outer_leap_perfects(melody, {voice({note(48, 0.02, 0.98), note(43, 1, 1)})}), 1u);
  EXPECT_EQ(api::outer_leap_perfects(melody, {voice({note(48, 0, 0.5), note(43, 1.01, 0.5)})}), 1u);
  EXPECT_EQ(api::outer_leap_perfects(run({72, 67}, 0, 1), {voice({note(48, 0, 0.5), note(43, 1.03, 0.5)})}), 0u);
}

TEST(FourPartFpLines, WideSpacingSkipsTheLowestPair) {
  struct Case {
    double melody;
    std::initializer_list<double> harmony;
    std::size_t expected;
  };
  const Case cases[] = {
      {79, {64, 60, 36}, 1},  // 79-64 is 15
      {70, {64, 60, 36}, 0},  // only the lowest pair is wider than an octave
      {73, {60, 55, 50}, 1},  // 13 counts
      {72, {60, 55, 50}, 0},  // 12 does not
      {90, {40}, 0},          // fewer than three parts
      {60, {40, 80, 65}, 1},  // sorted 80, 65, 60, 40
  };
  for (const Case& c : cases) EXPECT_EQ(stack_at_zero(c.melody, c.harmony).wide_spacing_onsets, c.expected) << c.melody;
}

TEST(FourPartFpLines, UnisonsAndSilentVoicesPerOnset) {
  const std::vector<Note> melody = run({72, 72, 74});
  const std::vector<OutputHarmonyVoice> voices = {
      voice(run({60, 60, 62})),
      voice(run({60, 60, 62})),  // unison with the first voice at every onset
      voice(run({60, 64, 72})),  // a third voice in unison at onset 0 counts once; 72 equals only the melody
      voice({note(55, 0, 1)}),   // silent at onsets 1 and 2
      voice({}),                 // silent at every onset
  };
  const FpLines r = api::fp_lines(melody, voices);
  EXPECT_EQ(r.unison_onsets, 3u);
  EXPECT_EQ(r.silent_voices, 5u);

  // The melody never makes a unison with a harmony voice.
  EXPECT_EQ(stack_at_zero(60, {60, 64}).unison_onsets, 0u);
}

TEST(FourPartFpLines, StaticLinesInThirtyTwoBeatWindows) {
  // Eight melody onsets over 32 beats.
  const std::vector<Note> melody = run({72, 74, 76, 77, 79, 77, 76, 74}, 0, 4);
  const auto held = voice({note(60, 0, 32)});
  const auto two_pitches = voice(run({60, 62, 60, 62, 60, 62, 60, 62}, 0, 4));
  const auto three_pitches = voice(run({60, 62, 64, 62, 60, 62, 60, 62}, 0, 4));
  const auto silent = voice({});
  EXPECT_EQ(api::fp_lines(melody, {held}).static_lines, 1u);
  EXPECT_EQ(api::fp_lines(melody, {held, two_pitches, three_pitches, silent}).static_lines, 3u);

  // Fewer than four onsets in every window: never static.
  const std::vector<Note> sparse = {note(72, 0, 11), note(74, 11, 11), note(76, 22, 11), note(77, 33, 11),
                                    note(79, 44, 11)};
  EXPECT_EQ(api::fp_lines(sparse, {voice({note(60, 0, 55)})}).static_lines, 0u);
}

TEST(FourPartFpLines, LaterWindowsOnlyWhileTheyFitBeforeTheEnd) {
  // The voice moves over the first three onsets and then holds 67; only the
  // window from beat 4 sees just the held part, and it is examined only when
  // 4 + 32 does not exceed the melody's end.
  std::vector<Note> melody = run({72, 74, 76, 77});
  for (const Note& n : run({79, 77, 76, 74, 72, 71}, 8, 4)) melody.push_back(n);  // ends at 32
  const auto v = voice({note(60, 0, 1), note(62, 1, 1), note(64, 2, 1), note(67, 3, 40)});
  EXPECT_EQ(api::fp_lines(melody, {v}).static_lines, 0u);

  melody.push_back(note(72, 32, 4));  // ends at 36
  EXPECT_EQ(api::fp_lines(melody, {v}).static_lines, 1u);
}

TEST(FourPartFpLines, FarAwayTimesFinish) {
  // Windows far from zero are reached without walking every empty window.
  const double t = 1e12;
  const std::vector<Note> melody = {note(72, 0, 1), note(72, t, 1), note(74, t + 1, 1), note(76, t + 2, 1),
                                    note(77, t + 3, 1e300)};
  EXPECT_EQ(api::fp_lines(melody, {voice({note(60, t, 4)})}).static_lines, 1u);
  EXPECT_EQ(api::fp_lines(melody, {voice(run({60, 62, 64, 65}, t))}).static_lines, 0u);
}

TEST(FourPartFpLines, HighBassNotes) {
  const std::vector<Note> melody = run({72, 72});
  // A bass with notes at 64 and 60 below a melody averaging 72.
  EXPECT_EQ(api::fp_lines(melody, {voice(run({64, 60}))}).high_bass_notes, 1u);
  // The lowest voice by mean is the bass; an empty voice counts as highest.
  EXPECT_EQ(api::fp_lines(melody, {voice({}), voice(run({66, 67})), voice(run({64, 60}))}).high_bass_notes, 1u);
  // Only an empty voice: nothing to count.
  EXPECT_EQ(api::fp_lines(melody, {voice({})}).high_bass_notes, 0u);
  // The lowest voice is not below the melody.
  EXPECT_EQ(api::fp_lines(run({60, 60}), {voice(run({64, 66}))}).high_bass_notes, 0u);
  // Without a melody every lowest voice lies below it.
  EXPECT_EQ(api::fp_lines({}, {voice(run({64, 66, 62}))}).high_bass_notes, 2u);
}

TEST(FourPartFpLines, EmptyInputsAndRounding) {
  EXPECT_EQ(api::fp_lines({}, {}), FpLines{});
  EXPECT_EQ(api::fp_lines(run({72}), {}), FpLines{});
  // Pitches are rounded halves away from zero before comparing: 60.5 and
  // 61.4 both sound as 61 and make a unison.
  EXPECT_EQ(stack_at_zero(72, {60.5, 61.4}).unison_onsets, 1u);
  EXPECT_EQ(stack_at_zero(72, {60.4, 60.5}).unison_onsets, 0u);
  EXPECT_EQ(stack_at_zero(72, {-60.5, -61}).unison_onsets, 1u);
}

TEST(FourPartMeasures, SoundingPitchesFromTheIndexMatchTheWalk) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<const char*, std::vector<Note>>> lines{
      {"one after another", run({60, 62, 64, 65})},
      {"a rest between", {note(60, 0, 1), note(62, 3, 1)}},
      {"a long note under short ones", {note(48, 0, 8), note(60, 1, 0.5), note(62, 2, 0.5), note(64, 6, 0.01)}},
      {"equal starts", {note(60, 0, 1), note(67, 1, 1), note(64, 1, 2), note(62, 2, 1)}},
      {"starts within the tolerance", {note(60, 0, 1), note(61, 0.01, 1), note(62, 0.03, 1)}},
      {"zero, negative and NaN lengths", {note(60, 0, 0), note(62, 0.5, -1), note(63, 1, nan), note(64, 2, 1)}},
      {"out of order", {note(64, 2, 1), note(60, 0, 1), note(62, 1, 1)}},
      {"NaN starts", {note(60, 0, 1), note(62, nan, 1), note(64, 2, 1), note(65, nan, 2)}},
      {"endless and from the start of time", {note(40, -inf, inf), note(60, 0, inf), note(62, 1, 1)}},
      {"a NaN pitch", {note(nan, 0, 1), note(62, 1, 1)}},
      {"no notes", {}},
  };
  const std::vector<double> times{-1, -0.02, 0, 0.005, 0.02, 0.5, 0.98, 0.99, 1, 1.5, 2.01, 2.5, 3, 5, 7.99, 100, nan};
  for (const auto& [name, notes] : lines)
    for (const bool sorted : {false, true})
      EXPECT_EQ(api::detail::indexed_sounding_pitches(notes, times, sorted),
                api::detail::walked_sounding_pitches(notes, times, sorted))
          << name << (sorted ? ", sorted" : ", in list order");
}
