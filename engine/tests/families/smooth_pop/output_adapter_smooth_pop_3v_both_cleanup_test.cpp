#include "families/smooth_pop/output_adapter_smooth_pop_3v_both_cleanup.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/smooth_pop_support.hpp"

namespace bc = harmony_core::engine::output_adapter_smooth_pop_3v_both_cleanup;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using bc::Stack;
using harmony_core::types::Note;
using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Both {
  std::vector<Note> melody = {Note{72, 0, 1, {}, {}}};
  std::vector<cm::MetaChordState> chords = {{0, "I", {}}};
  std::string preset = "smooth-pop-chords";
  std::string placement = "both";
  std::optional<double> above = std::nullopt;

  bc::SmoothPop3vBothCleanupArgs args() const {
    bc::SmoothPop3vBothCleanupArgs a;
    a.tonic = 0;
    a.aboveVoiceCount = above;
    a.chordStates = chords;
    a.voiceCeilingCallback = [](std::size_t, bool below) { return below ? 84.0 : 96.0; };
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = melody;
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    a.cap = 96;
    return a;
  }
  Lines operator()(const Lines& lines) const {
    auto voices = voices_of(lines);
    bc::run_output_adapter_smooth_pop_3v_both_cleanup_passes(voices, voices.size(), args());
    return pitches(voices);
  }
};

}  // namespace

TEST(SmoothPopBothCleanup, FmtNum) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {{-4.0, "-4"}, {-0.0, "0"}, {-3.5, "-3.5"}, {60, "60"}, {0.1, "0.1"}};
  for (const Case& c : cases) EXPECT_EQ(bc::fmt_num(c.x), c.text);
  EXPECT_EQ(bc::interval_signature({76, 69, 55}, 72), "-4/3");
}

TEST(SmoothPopBothCleanup, Gate) {
  // The upper voice under the melody: the pass moves it over.
  const Lines lines = {{70}, {64}, {55}};
  ASSERT_NE(Both{}(lines), lines);
  struct Case {
    const char* name;
    std::optional<double> above;
    std::string preset;
    std::string placement;
    bool runs;
  };
  const Case cases[] = {
      {"count absent", std::nullopt, "smooth-pop-chords", "both", true},
      {"one above", 1, "smooth-pop-chords", "both", true},
      {"two above", 2, "smooth-pop-chords", "both", false},
      {"none above", 0, "smooth-pop-chords", "both", false},
      {"negative", -1, "smooth-pop-chords", "both", false},
      {"not a number", kNaN, "smooth-pop-chords", "both", false},
      {"3.5 is capped at 3", 3.5, "smooth-pop-chords", "both", false},
      {"a trailing blank", std::nullopt, "smooth-pop-chords ", "both", false},
      {"a capital B", std::nullopt, "smooth-pop-chords", "Both", false},
  };
  for (const Case& c : cases) {
    Both b;
    b.above = c.above;
    b.preset = c.preset;
    b.placement = c.placement;
    EXPECT_EQ(b(lines) != lines, c.runs) << c.name;
  }
  EXPECT_EQ(Both{}({{70}, {64}}), (Lines{{70}, {64}}));
  EXPECT_EQ(Both{}({{70}, {64}, {55}, {48}}), (Lines{{70}, {64}, {55}, {48}}));
  // The written stack puts the upper voice over the melody.
  EXPECT_GT(Both{}(lines)[0][0], 72);
}

TEST(SmoothPopBothCleanup, StackCostTerms) {
  const Both b;
  const auto a = b.args();
  const bc::BothContext ctx(a);
  const auto cost = [&](const Stack& s, const Stack& ref, double m) {
    return ctx.both_stack_cost(s, ref, m, {}, std::nullopt, 1);
  };
  // Motion: the upper voice 2 away costs 2.3, the bass 1.7.
  EXPECT_NEAR(cost({84, 64, 55}, {86, 64, 55}, 72) - cost({84, 64, 55}, {84, 64, 55}, 72), 2.3, 1e-9);
  EXPECT_NEAR(cost({84, 64, 55}, {84, 64, 53}, 72) - cost({84, 64, 55}, {84, 64, 55}, 72), 1.7, 1e-9);
  // The upper voice on the melody's pitch: wrong side 2000 and too close 1200.
  EXPECT_NEAR(cost({72, 64, 55}, {72, 64, 55}, 72) - cost({84, 64, 55}, {84, 64, 55}, 72), 3200, 1e-9);
  // A middle a tritone under the melody: 900 (the comfortable - 16 applies to both).
  EXPECT_NEAR(cost({81, 66, 48}, {81, 66, 48}, 72) - cost({81, 67, 48}, {81, 67, 48}, 72), 900, 1e-9);
  // Middle 51 over bass 46 earns - 64 that 50 over 46 does not.
  EXPECT_NEAR(cost({67, 51, 46}, {67, 51, 46}, 60) - cost({67, 50, 46}, {67, 50, 46}, 60), -64, 1e-9);
}

TEST(SmoothPopBothCleanup, MotionHeldBassHarshnessAndCoverage) {
  EXPECT_EQ(bc::stack_motion_cost({76, 64, 55}, {76, 64, 55}), -18);
  // The upper voice an octave alone: 1.4 x 12 + 480 + 180 + 140 for the changed upper interval.
  EXPECT_NEAR(bc::stack_motion_cost({76, 64, 55}, {88, 64, 55}), 16.8 + 480 + 180 + 140, 1e-9);
  EXPECT_EQ(bc::stack_motion_cost({76, 64, 55}, {88, 64, 55}), bc::stack_motion_cost({88, 64, 55}, {76, 64, 55}));

  EXPECT_EQ(bc::held_bass_motion_penalty({76, 64, 48}, {76, 67, 48}, 72, 74, 0, 0), 800);
  EXPECT_EQ(bc::held_bass_motion_penalty({76, 64, 48}, {76, 64, 48}, 72, 74, 0, 0), 0);
  EXPECT_EQ(bc::held_bass_motion_penalty({76, 64, 48}, {76, 64, 48}, 72, 74, 0, 7), 720);
  EXPECT_EQ(bc::held_bass_motion_penalty({76, 64, 48}, {76, 67, 48}, 72, 76, 0, 0), 0);  // a melody leap of 4

  EXPECT_TRUE(bc::stack_is_harsh({77, 60, 43}, 69));   // a bass at 43 a whole-tone class from the melody
  EXPECT_FALSE(bc::stack_is_harsh({77, 60, 44}, 70));  // the same class at 44

  EXPECT_EQ(bc::covered_chord_tone_count({76, 64, 55}, std::vector<double>{0, 4, 7}, 72), 3u);  // the melody's C counts
  EXPECT_EQ(bc::covered_chord_tone_count({76, 64, 55}, std::vector<double>{0, 4, 7, 7}, 72), 4u);
  EXPECT_EQ(bc::covered_chord_tone_count({76, 64, 55}, std::vector<double>{0, 4, 7}, 74), 2u);
}

TEST(SmoothPopBothCleanup, VoiceCandidatesStayOnTheirSide) {
  const Both b;
  const auto a = b.args();
  const bc::BothContext ctx(a);
  const std::vector<double> c = {0, 4, 7};
  for (const double p : ctx.voice_candidates(0, 76, 72, c, 0)) EXPECT_GT(p, 72);
  for (const double p : ctx.voice_candidates(2, 48, 72, c, 0)) EXPECT_TRUE(p < 72 && p >= 28) << p;
  EXPECT_EQ(ctx.voice_candidates(1, 64, 72, c, 0).size(), 16u);
  // Nothing on the voice's side: the current pitch alone.
  EXPECT_EQ(ctx.voice_candidates(0, 60, 120, c, 0), (std::vector<double>{60}));
}

TEST(SmoothPopBothCleanup, NearestPitchOfClassAndBassLeapPenalty) {
  const Both b;
  const auto a = b.args();
  const bc::BothContext ctx(a);
  EXPECT_EQ(ctx.nearest_pitch_of_class(7, 60, 70, 50), 55);  // 5 away, 67 is 7 away
  EXPECT_EQ(ctx.nearest_pitch_of_class(7, 60, 70, 56), 67);
  EXPECT_EQ(ctx.nearest_pitch_of_class(7, 60, 67, 56), std::nullopt);
  EXPECT_EQ(ctx.nearest_pitch_of_class(6, 60, 80, 40), 54);  // 54 and 66 both 6 away: the lower

  // The bass leaps an octave away under a melody step of 2: 420 + 36, the
  // middle and upper hold (+ 180, + 90) and the gap grows by 12 (+ 120).
  EXPECT_EQ(bc::bass_leap_penalty({76, 64, 55}, {76, 64, 43}, 72, 74), 420 + 36 + 180 + 90 + 120);
  EXPECT_EQ(bc::bass_leap_penalty({76, 64, 55}, {76, 64, 43}, 72, 72), 0);  // the melody holds
  EXPECT_EQ(bc::bass_leap_penalty({76, 64, 55}, {76, 64, 43}, 72, 76), 0);  // the melody leaps 4
  EXPECT_EQ(bc::bass_leap_penalty({76, 64, 55}, {76, 64, 44}, 72, 74), 0);  // the bass moves 11
  EXPECT_EQ(bc::bass_leap_penalty({70, 64, 60}, {70, 64, 72}, 66, 68), 0);  // within an octave before and after

  for (const double p : ctx.leap_repair_candidates(2, 43, 72, 55)) EXPECT_TRUE(p < 72 && p >= 28) << p;
  EXPECT_LE(ctx.leap_repair_candidates(2, 43, 72, 55).size(), 10u);
}

TEST(SmoothPopBothCleanup, AnOctaveLeapOfTheBassIsRepaired) {
  Both b;
  b.melody = {Note{72, 0, 1, {}, {}}, Note{74, 1, 1, {}, {}}};
  b.chords = {{0, "I", {}}, {1, "V", {}}};
  // G major at the second note: the bass leaps an octave down from G to G.
  const Lines leap = b({{76, 79}, {64, 62}, {55, 43}});
  EXPECT_LT(std::fabs(leap[2][1] - leap[2][0]), 12) << leap[2][0] << " to " << leap[2][1];
}
