#include "families/basic_triads/output_adapter_basic_triads_2v_below_cleanup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "support/family_pass_fixture.hpp"
#include "support/guard_test_support.hpp"

namespace below = harmony_core::engine::output_adapter_basic_triads_2v_below_cleanup;
namespace kit = harmony_core::engine::output_adapter_basic_triads_2v_below_toolkit;
using harmony_core::engine::output_adapter_pass_values::FamilyChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::engine::pitch_arithmetic::pitch_class;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

// Notes of one length back to back from beat 0.
std::vector<Note> line(const std::vector<double>& pitches, double length = 1) {
  std::vector<Note> notes = guard_test::line(pitches);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    notes[i].start = static_cast<double>(i) * length;
    notes[i].duration = length;
  }
  return notes;
}

using guard_test::pitches;

struct Fixture : family_pass_fixture::Base {
  Fixture() { placement = "below"; }

  below::BasicTriads2vBelowCleanupArgs args() const {
    below::BasicTriads2vBelowCleanupArgs a;
    fill(a);
    a.voiceCeilingCallback = [](std::size_t, std::string_view) { return 80.0; };
    a.scalePitchClasses = std::span<const double>(kCScale);
    a.harmonyMinPitchBass = 36;
    a.harmonyMinPitchUpper = 40;
    a.sharedSpreadLevel = "normal";
    a.sharedClosenessLevel = "normal";
    return a;
  }

  std::vector<OutputHarmonyVoice> run(std::vector<Note> upper, std::vector<Note> lower,
                                      std::size_t voice_count = 2) const {
    std::vector<OutputHarmonyVoice> voices(2);
    voices[0].notes = std::move(upper);
    voices[1].notes = std::move(lower);
    below::run_output_adapter_basic_triads_2v_below_cleanup_pass(voices, voice_count, args());
    return voices;
  }
};

kit::BelowContext context() {
  kit::BelowContext ctx;
  ctx.profile = kit::default_below_pair_profile();
  ctx.harmonyMinPitchUpper = 40;
  ctx.harmonyMinPitchBass = 36;
  ctx.voiceCeilings = {80, 80};
  ctx.scalePitchClasses = kCScale;
  return ctx;
}

}  // namespace

TEST(BasicTriads2vBelowCleanup, GatesLeaveTheVoicesAlone) {
  // The upper voice a semitone under the melody, the lower voice off the chord.
  const std::vector<double> upper = {71, 71, 71};
  const std::vector<double> lower = {62, 62, 62};
  struct Case {
    std::string name;
    std::string preset, placement;
    std::size_t voice_count;
    bool with_chords;
    bool with_melody;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"applies", "basic-triads", "below", 2, true, true, true},
      {"other preset", "basic-triad", "below", 2, true, true, false},
      {"preset case", "Basic-triads", "below", 2, true, true, false},
      {"longer preset", "basic-triadss", "below", 2, true, true, false},
      {"both sides", "basic-triads", "both", 2, true, true, false},
      {"above", "basic-triads", "above", 2, true, true, false},
      {"one voice", "basic-triads", "below", 1, true, true, false},
      {"three voices", "basic-triads", "below", 3, true, true, false},
      {"no chord states", "basic-triads", "below", 2, false, true, false},
      {"no melody", "basic-triads", "below", 2, true, false, false},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.preset = k.preset;
    f.placement = k.placement;
    if (k.with_melody) f.melody = line({72, 72, 72});
    if (!k.with_chords) {
      f.chords.clear();
      f.pcs = std::vector<std::vector<double>>(3, {0, 4, 7});  // per-position data does not open the gate
    }
    const auto out = f.run(line(upper), line(lower), k.voice_count);
    const bool changed = pitches(out[0]) != upper || pitches(out[1]) != lower;
    EXPECT_EQ(changed, k.changes) << k.name;
  }
}

TEST(BasicTriads2vBelowCleanup, ChordTonesByPositionAndByState) {
  Fixture f;
  f.chords = {{0, "I", {}}, {2, "V", {}}, {2, "", {2, 5, 9}}, {4.01, "IV", {}}};
  f.pcs = std::vector<std::vector<double>>{{9, 0, 4}, {11, 2, 5}, {}, {4, 7, 11}, {0, 4, 7}};
  f.roots = std::vector<std::optional<double>>{std::nullopt, 11, std::nullopt, 4};
  f.qualities = std::vector<std::optional<std::string>>{std::nullopt, "diminished", std::nullopt, "augmented"};
  const auto a = f.args();
  struct Case {
    std::size_t i;
    double t;
    std::vector<double> pcs;
    std::optional<double> root, fifth;
  };
  const std::vector<Case> cases = {
      {0, 0, {9, 0, 4}, 9, 4},    // own classes, root and fifth from them
      {1, 0, {11, 2, 5}, 11, 5},  // own root, diminished fifth
      {2, 2, {2, 5, 9}, 2, 9},    // no own classes: the later of two states at 2
      {3, 3, {4, 7, 11}, 4, 0},   // own root, augmented fifth
      {4, 4, {0, 4, 7}, 0, 7},    // own classes without a root at this index
      {5, 4, {5, 9, 0}, 5, 0},    // a state 0.01 late still counts
      {6, 1.5, {0, 4, 7}, 0, 7},  // the state in force
  };
  for (const auto& k : cases) {
    const auto got = below::below_chord_tones_at(a, k.i, k.t);
    EXPECT_EQ(got.pcs, k.pcs) << k.i;
    EXPECT_EQ(got.root, k.root) << k.i;
    EXPECT_EQ(got.fifth, k.fifth) << k.i;
  }
  Fixture late;
  late.chords = {{1, "I", {}}};
  EXPECT_TRUE(below::below_chord_tones_at(late.args(), 0, 0.98).pcs.empty());
}

TEST(BasicTriads2vBelowCleanup, DiminishedBlockedException) {
  kit::BelowChordTones dim;
  dim.pcs = {11, 2, 5};
  dim.root = 11;
  dim.fifth = 5;
  // B diminished under a melody C# a semitone above its third D: the upper voice off the chord a major
  // third or fourth under the melody, the lower voice F a minor sixth under it.
  struct Case {
    double m, u, l;
    bool expected;
  };
  const std::vector<Case> cases = {
      {75, 71, 66, false},  // upper voice on a chord tone
      {73, 69, 65, true},   // A a major third under
      {73, 68, 65, true},   // G# a fourth under
      {73, 70, 65, false},  // upper 3 under: too close
      {73, 69, 63, false},  // lower 10 under
      {73, 71, 65, false},  // upper on a chord tone
  };
  for (const auto& k : cases) {
    const bool blocks = kit::melody_blocks_third(k.m, dim.pcs);
    if (k.expected) {
      ASSERT_TRUE(blocks) << k.m;
    }
    EXPECT_EQ(below::diminished_blocked_exception(dim, k.m, k.u, k.l), k.expected) << k.m << " " << k.u << " " << k.l;
  }
}

TEST(BasicTriads2vBelowCleanup, RevoicesALineIntoSoundChordTonePairs) {
  Fixture f;
  f.melody = line({72, 76, 79, 77, 76, 74, 72, 71});
  f.chords = {{0, "I", {}}, {3, "IV", {}}, {5, "V", {}}, {6, "I", {}}, {7, "V", {}}};
  // Harsh, crossed, off the chord and leaping lines.
  const auto out = f.run(line({71, 60, 78, 65, 75, 50, 70, 70}), line({62, 64, 60, 64, 48, 62, 71, 45}));
  const auto ctx = context();
  const auto a = f.args();
  for (std::size_t i = 0; i < 8; ++i) {
    const double u = out[0].notes[i].pitch;
    const double l = out[1].notes[i].pitch;
    const auto tones = below::below_chord_tones_at(a, i, f.melody[i].start);
    EXPECT_TRUE(kit::is_sound_below_pair(u, l, f.melody[i].pitch, tones.pcs, ctx)) << i << ": " << u << "/" << l;
  }
  // Same input, same output.
  EXPECT_EQ(out, f.run(line({71, 60, 78, 65, 75, 50, 70, 70}), line({62, 64, 60, 64, 48, 62, 71, 45})));
}

TEST(BasicTriads2vBelowCleanup, BlockedThirdGivesWayToRootAndFifth) {
  Fixture f;
  f.melody = line({77});  // F over C major: a semitone above the third
  const auto out = f.run(line({64}), line({60}));
  const double u = out[0].notes[0].pitch;
  const double l = out[1].notes[0].pitch;
  EXPECT_NE(pitch_class(u), 4);
  EXPECT_NE(pitch_class(l), 4);
  EXPECT_TRUE((pitch_class(u) == 0 && pitch_class(l) == 7) || (pitch_class(u) == 7 && pitch_class(l) == 0))
      << u << "/" << l;
}

TEST(BasicTriads2vBelowCleanup, OnlyPositionsOfBothVoicesWithAChordChange) {
  Fixture f;
  f.melody = line({72, 72, 72});
  f.chords = {{1, "I", {}}};  // nothing sounds at position 0
  const auto out = f.run(line({71, 71, 71}), line({62, 62}));
  EXPECT_EQ(out[0].notes[0].pitch, 71);
  EXPECT_EQ(out[1].notes[0].pitch, 62);
  EXPECT_NE(pitches(out[0])[1], 71);
  EXPECT_EQ(out[0].notes[2].pitch, 71);  // beyond the shorter voice
}

TEST(BasicTriads2vBelowCleanup, ChordRateVoicesPairWithTheMelodyByTime) {
  Fixture f;
  // Two-beat harmony notes under one-beat melody notes: harmony note 1 starts under melody note 2.
  f.melody = line({72, 74, 60, 62});
  const auto out = f.run(line({67, 55}, 2), line({60, 48}, 2));
  const double u = out[0].notes[1].pitch;
  const double l = out[1].notes[1].pitch;
  EXPECT_LE(u, 57) << "the upper voice must stay under the melody note 60 that sounds with it";
  EXPECT_LT(l, u);
}
