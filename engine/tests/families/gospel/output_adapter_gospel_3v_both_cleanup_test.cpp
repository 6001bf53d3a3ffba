#include "families/gospel/output_adapter_gospel_3v_both_cleanup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace g3 = harmony_core::engine::output_adapter_gospel_3v_both_cleanup;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kCTriad = {0, 4, 7};

struct Fixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> chords = {{0.0, "I", std::nullopt}};
  std::vector<double> scale = kCMajor;
  g3::Gospel3vBothCleanupArgs args;
  Fixture() {
    args.tonic = 0;
    args.preset = "gospel-voicings";
    args.placement = "both";
    args.maxPitch = 96;
    args.harmonyMinPitchBass = 28;
    args.harmonyMinPitchUpper = 40;
    bind();
  }
  void bind() {
    args.chordStates = chords;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(scale);
  }
};

std::vector<OutputHarmonyVoice> voices_of(const std::vector<std::vector<double>>& lines) {
  std::vector<OutputHarmonyVoice> out;
  for (std::size_t v = 0; v < lines.size(); ++v) {
    OutputHarmonyVoice voice{"harmony-" + std::to_string(v + 1), {}};
    for (std::size_t i = 0; i < lines[v].size(); ++i)
      voice.notes.push_back(Note{lines[v][i], static_cast<double>(i), 1, 0.8, std::nullopt});
    out.push_back(voice);
  }
  return out;
}

}  // namespace

TEST(GospelStackScoring, WholeStackCosts) {
  Fixture f;
  const g3::GospelStackContext ctx(f.args);
  struct Case {
    double s[3];
    double t;
    double cost;
  };
  const Case cases[] = {
      // Complete C triad, bass on the root on a downbeat: only rewards.
      {{64, 55, 48}, 8.0, -20 - 24 - 36 - 90},
      // Off the beat the root earns half.
      {{64, 55, 48}, 8.5, -20 - 24 - 18 - 90},
      // A doubled G under a D a whole tone over the melody: missing root and
      // third, a doubling, the above voice's closeness and seconds, and the
      // collapsed voices below (1800 + 1200 + 1200 + 980 + 360 + 240).
      {{62, 55, 55}, 8.0, 1280 + 2798 - 24 + 281 + 1200 + 4580},
  };
  for (const Case& c : cases) {
    const g3::StackFacts facts{kCTriad, 0.0, 4.0, 60, c.t};
    EXPECT_DOUBLE_EQ(g3::score_gospel_stack(ctx, c.s, c.s, facts), c.cost) << c.s[0] << " " << c.s[1] << " " << c.s[2];
  }
  // Role 0 three semitones above keeps the reward and pays no closeness, only
  // its missing third and being off the chord and scale; two above pays 1200
  // for closeness and its seconds with the melody, and its whole tone over
  // the low bass (1180).
  const g3::StackFacts facts{kCTriad, 0.0, 4.0, 60, 8.0};
  const double four[3] = {64, 55, 48};
  const double three[3] = {63, 55, 48};
  const double two[3] = {62, 55, 48};
  const double base = g3::score_gospel_stack(ctx, four, four, facts);
  EXPECT_DOUBLE_EQ(g3::score_gospel_stack(ctx, three, four, facts) - base, (360 + 220 + 120) + 1.15 + 1200 + 180);
  EXPECT_DOUBLE_EQ(g3::score_gospel_stack(ctx, two, four, facts) - base,
                   (360 + 220 + 120) + 2.3 + 18 + 180 + 1200 + 420 + 980 + 20 + 1180);
}

TEST(GospelStackScoring, CandidatesAndHelpers) {
  Fixture f;
  const g3::GospelStackContext ctx(f.args);
  const auto above = g3::build_voice_candidates(ctx, 0, kCTriad, 0.0, 64, 60);
  // Rank keys 0, 3, 17, 39, 77, 80, 134, 156, 186 (62: too close), 213, 308.
  EXPECT_EQ(above, (std::vector<double>{64, 67, 65, 69, 71, 72, 74, 76, 62, 79, 84}));
  // A wide bass range keeps the 16 best.
  const auto bass = g3::build_voice_candidates(ctx, 2, kCTriad, 0.0, 50, 72);
  ASSERT_EQ(bass.size(), 16u);
  EXPECT_EQ(bass.front(), 60);
  for (double x : above) {
    EXPECT_GT(x, 60);
    EXPECT_LE(x, 84);
  }
  // Nothing fits under a ceiling below the floor: the current pitch alone, even out of range.
  Fixture low;
  low.args.rangeContext.harmonyMaxBelow = 20;
  const g3::GospelStackContext low_ctx(low.args);
  EXPECT_EQ(g3::build_voice_candidates(low_ctx, 2, kCTriad, 0.0, 70, 60), (std::vector<double>{70}));

  struct Floor {
    int role;
    double m, floor;
  };
  const Floor floors[] = {{2, 45, 24}, {1, 45, 33}, {2, 48, 25}, {1, 52, 36}, {2, 57, 30},
                          {1, 57, 38}, {2, 58, 28}, {1, 58, 40}, {0, 40, 40}};
  for (const Floor& fl : floors) EXPECT_EQ(ctx.voice_floor(fl.role, fl.m), fl.floor) << fl.role << " " << fl.m;
  EXPECT_EQ(g3::preferred_gap_distance(2, 13), 1);
  EXPECT_EQ(g3::preferred_gap_distance(0, 6), 1);
  EXPECT_TRUE(g3::is_melody_semitone(60, 71));
  EXPECT_FALSE(g3::is_melody_semitone(60, 62));
  Fixture empty_scale;
  empty_scale.scale.clear();
  empty_scale.bind();
  EXPECT_FALSE(g3::GospelStackContext(empty_scale.args).scale_on());
}

TEST(GospelSequenceTransition, TransitionCosts) {
  // An exact octave in voice 0 while voice 1 leaps 10, bass held, melody held.
  const double a[3] = {72, 60, 48};
  const double b[3] = {84, 70, 48};
  EXPECT_DOUBLE_EQ(g3::sequence_transition_cost(a, 64, b, 64),
                   (820 + 520 + 110) + (304 + 66) + 140 + 260 + 260 + 150 + 111 + 110 + 78 - 6);
  EXPECT_DOUBLE_EQ(g3::sequence_transition_cost(a, 64, a, 64), -30);
}

TEST(GospelThreeVoiceCleanup, GatesAndRepairs) {
  Fixture f;
  for (int i = 0; i < 4; ++i) f.melody.push_back(Note{60, static_cast<double>(i), 1, std::nullopt, std::nullopt});
  f.bind();
  // Position 1 has its middle voice a semitone under the melody.
  const auto start = voices_of({{64, 64, 64, 64}, {55, 59, 55, 55}, {48, 48, 48, 48}});
  const auto run = [&](g3::Gospel3vBothCleanupArgs args) {
    auto v = start;
    g3::run_output_adapter_gospel_3v_both_cleanup_pass(v, 3, args);
    return v;
  };
  const auto fixed = run(f.args);
  EXPECT_NE(fixed[1].notes[1].pitch, 59);
  EXPECT_EQ(fixed[1].notes[0].pitch, 55);
  auto above_two = f.args;
  above_two.aboveVoiceCount = 2;
  EXPECT_EQ(run(above_two), start);
  auto above_one = f.args;
  above_one.aboveVoiceCount = 1;
  EXPECT_EQ(run(above_one), fixed);
  auto no_chords = f.args;
  no_chords.chordStates = {};
  EXPECT_EQ(run(no_chords), start);
  auto other = f.args;
  other.placement = "above";
  EXPECT_EQ(run(other), start);
  // Only the shortest voice's positions are examined.
  auto short_voices = start;
  short_voices[2].notes.resize(1);
  g3::run_output_adapter_gospel_3v_both_cleanup_pass(short_voices, 3, f.args);
  EXPECT_EQ(short_voices[1].notes[1].pitch, 59);
}

TEST(GospelThreeVoiceCleanup, HardIssueReplayLiftsAnAboveVoiceTooClose) {
  Fixture f;
  for (int i = 0; i < 2; ++i) f.melody.push_back(Note{60, static_cast<double>(i), 1, std::nullopt, std::nullopt});
  f.bind();
  // Voice 0 two semitones over the melody, all chord tones otherwise.
  auto v = voices_of({{62, 64}, {55, 55}, {48, 48}});
  const g3::GospelStackContext ctx(f.args);
  g3::run_hard_issue_replay(v, 2, ctx, 96);
  EXPECT_GE(std::fabs(v[0].notes[0].pitch - 60), 3);
  EXPECT_EQ(v[0].notes[1].pitch, 64);
}

TEST(GospelSequenceTransition, OnlyOctaveLeapsOpenTheLine) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.melody.push_back(Note{60, static_cast<double>(i), 1, std::nullopt, std::nullopt});
  f.bind();
  const g3::GospelStackContext ctx(f.args);
  // Costly stacks without any octave leap stay as they are.
  auto steady = voices_of({{62, 62, 62}, {59, 59, 59}, {50, 50, 50}});
  const auto before = steady;
  g3::run_sequence_transition(steady, 3, ctx);
  EXPECT_EQ(steady, before);
  // An octave jump of the bass and back is smoothed.
  auto jumpy = voices_of({{64, 64, 64}, {55, 55, 55}, {48, 36, 48}});
  g3::run_sequence_transition(jumpy, 3, ctx);
  EXPECT_LT(std::fabs(jumpy[2].notes[1].pitch - jumpy[2].notes[0].pitch), 12);
}
