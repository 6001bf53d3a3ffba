#include "families/intervals/final_pass_simple_harmony_6ths_2v_above.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/interval_pass_fixture.hpp"

namespace six = harmony_core::engine::final_pass_simple_harmony_6ths_2v_above;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using interval_pass_fixture::line;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

six::SixthsAboveLimits limits() {
  six::SixthsAboveLimits l;
  l.floor = 40;
  l.softCeiling = 96;
  return l;
}

}  // namespace

TEST(SixthsAboveCosts, PairCosts) {
  const auto l = limits();
  struct Case {
    double a, o, cost;
  };
  // Over melody 60 with the pair at its present pitches and no chord.
  const Case cases[] = {
      {63, 68, -34},                 // a third under a sixth, 5 apart
      {65, 68, -34 + 1200},          // 3 apart or less
      {64, 70, 2000 - 34 + 1800},    // no sixth on top, and a tritone between
      {61, 69, 1800 + 32 + 1500},    // inner a semitone above the melody
      {62, 69, 1800 + 32 + 320},     // inner a whole tone above
      {64, 72, 140 + 32},            // an octave on top
      {64, 76, 140 + 32 + 18},       // a tenth on top, an octave over the inner voice
  };
  for (const Case& c : cases)
    EXPECT_NEAR(six::sixths_pair_above_pair_cost(l, c.a, c.o, c.a, c.o, 60, {}, std::nullopt), c.cost, 1e-9)
        << c.a << "," << c.o;
  EXPECT_TRUE(std::isinf(six::sixths_pair_above_pair_cost(l, 60, 68, 60, 68, 60, {}, std::nullopt)));
  EXPECT_TRUE(std::isinf(six::sixths_pair_above_pair_cost(l, 68, 68, 68, 68, 60, {}, std::nullopt)));
  // The rescue's exact shape on chord tones (D minor over D: F and A).
  const std::vector<double> d_minor = {2, 5, 9};
  const six::SixthsAboveRescue rescue{3, 7};
  EXPECT_NEAR(six::sixths_pair_above_pair_cost(l, 65, 69, 65, 69, 62, d_minor, rescue), -42 - 64 - 88 - 14 - 120,
              1e-9);
  // Register above the soft ceiling of 96.
  EXPECT_NEAR(six::sixths_pair_above_pair_cost(l, 99, 104, 99, 104, 96, {}, std::nullopt),
              -34 + 8 * 3 + 12 + 10 * 8 + 18 + 10 * 4, 1e-9);
}

TEST(SixthsAboveCosts, VoiceCandidates) {
  auto l = limits();
  l.scale = kCMajor;
  six::SixthsVoiceRequest outer{1, {}, 69, 60, std::nullopt, std::nullopt};
  const auto list = six::sixths_pair_above_voice_candidates(l, outer);
  ASSERT_FALSE(list.empty());
  EXPECT_LE(list.size(), 22u);
  EXPECT_EQ(list.front(), 69);
  for (const double p : list) EXPECT_GT(p, 60);
  // Secondary intervals off: a neighbour off the primaries pays 420.
  EXPECT_NEAR(six::sixths_pair_above_voice_key(l, outer, 67, false), 2 + 420 + 0, 1e-9);
  EXPECT_NEAR(six::sixths_pair_above_voice_key(l, outer, 67, true), 2 + 80, 1e-9);
  // A current pitch under the melody switches the secondaries on: the
  // octave above is offered.
  six::SixthsVoiceRequest low{1, {}, 55, 60, std::nullopt, std::nullopt};
  const auto lows = six::sixths_pair_above_voice_candidates(l, low);
  EXPECT_NE(std::find(lows.begin(), lows.end(), 72.0), lows.end());
  // Nothing admissible: the hard ceiling.
  six::SixthsVoiceRequest top{0, {}, 120, 120, std::nullopt, std::nullopt};
  EXPECT_EQ(six::sixths_pair_above_voice_candidates(l, top), std::vector<double>{114});
  six::SixthsVoiceRequest huge{0, {}, 1e300, 1e300, std::nullopt, std::nullopt};
  EXPECT_EQ(six::sixths_pair_above_voice_candidates(l, huge), std::vector<double>{114});
}

TEST(SixthsAboveCosts, ChordPitchClassesAtAPosition) {
  const std::vector<cm::MetaChordState> chords = {
      {0, "I", std::nullopt}, {2, "IV", std::nullopt}, {2, "V", std::nullopt}, {3, "??", std::vector<double>{62, 65}}};
  const std::vector<std::vector<double>> by_position = {{9, 0, 4}, {}};
  six::SimpleHarmony6ths2vAboveArgs args;
  args.tonic = 0;
  args.chordStates = chords;
  args.chordPitchClassesByPosition = std::span<const std::vector<double>>(by_position);
  EXPECT_EQ(six::sixths_pair_above_chord_pcs_at(args, 0, 0), (std::vector<double>{9, 0, 4}));
  EXPECT_EQ(six::sixths_pair_above_chord_pcs_at(args, 1, 1), (std::vector<double>{0, 4, 7}));
  // Two chords at one start: the later wins; 0.005 late still counts.
  EXPECT_EQ(six::sixths_pair_above_chord_pcs_at(args, 5, 1.995), (std::vector<double>{7, 11, 2}));
  EXPECT_EQ(six::sixths_pair_above_chord_pcs_at(args, 5, 1.98), (std::vector<double>{0, 4, 7}));
  // An unknown symbol falls back to its own pitch classes.
  EXPECT_EQ(six::sixths_pair_above_chord_pcs_at(args, 5, 3), (std::vector<double>{2, 5}));
}

// A C major melody ends with a third or fourth and a sixth stacked above it
// at every note.
TEST(SixthsAbovePass, CompactSixthStacks) {
  const std::vector<Note> melody = line({60, 62, 64, 65, 67, 69, 67, 64});
  std::vector<OutputHarmonyVoice> voices = {{"harmony-1", line({67, 65, 72, 69, 71, 74, 71, 67})},
                                            {"harmony-2", line({72, 77, 76, 81, 79, 81, 83, 79})}};
  const std::vector<cm::MetaChordState> chords = {{0, "I", std::nullopt}, {2, "I", std::nullopt},
                                                  {4, "V", std::nullopt}, {6, "I", std::nullopt}};
  six::SimpleHarmony6ths2vAboveArgs args;
  args.tonic = 0;
  args.melodyNotes = melody;
  args.chordStates = chords;
  args.scalePitchClasses = std::span<const double>(kCMajor);
  args.harmonyMinPitchUpper = 40;
  args.maxPitch = 96;
  six::apply_simple_harmony_6ths_2v_above_final_pass_cleanup(voices, 2, args);
  for (std::size_t i = 0; i < melody.size(); ++i) {
    const double m = melody[i].pitch;
    const double in = voices[0].notes[i].pitch - m;
    const double out = voices[1].notes[i].pitch - m;
    EXPECT_TRUE(in >= 3 && in <= 5) << i << ": inner " << in;
    EXPECT_TRUE(out == 8 || out == 9) << i << ": outer " << out;
  }
}
