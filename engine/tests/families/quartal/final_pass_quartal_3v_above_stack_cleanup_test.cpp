/*
 * Tests the cleanup of two voices above the melody with a third below it. The helpers come first:
 * one filters and orders candidate pitches for a note, the other collects what the remaining
 * voices sound at the same index. The pass then runs on a line with one harsh position and one
 * untroubled one, under different gate settings.
 */
#include "families/quartal/final_pass_quartal_3v_above_stack_cleanup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quartal_test_support.hpp"

namespace sc = harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup;
using namespace quartal_test;

namespace {

TEST(Quartal3vAboveStackCandidates, FilterOrderAndOtherVoices) {
  // Equal distances keep the builder's order; a filter that removes all gives
  // the current pitch alone, even outside the range.
  EXPECT_EQ(sc::filter_and_order_candidates({60, 58, 62, 65}, 60, 40, 84, std::nullopt),
            (std::vector<double>{60, 58, 62, 65}));
  // The same pitches with 62 and 58 swapped come back swapped, so a tie is settled by input order
  // and not by pitch.
  EXPECT_EQ(sc::filter_and_order_candidates({60, 62, 58}, 60, 40, 84, std::nullopt), (std::vector<double>{60, 62, 58}));
  EXPECT_EQ(sc::filter_and_order_candidates({90, 91}, 90, 40, 84, std::nullopt), (std::vector<double>{90}));
  const std::vector<double> scale = kCMajor;
  // The current pitch gets no exemption from the scale: 61 is dropped like 63, and 62 remains.
  EXPECT_EQ(sc::filter_and_order_candidates({61, 62, 63}, 61, 40, 84, scale), (std::vector<double>{62}));
  std::vector<double> twenty;
  // Yields 60, 59, 62, 57, 64 and so on, with each distance from 0 to 19 occurring once. Keeping
  // the nearest 16 therefore has to end at distance 15.
  for (int k = 0; k < 20; ++k) twenty.push_back(60 + (k % 2 == 0 ? k : -k));
  const auto kept = sc::filter_and_order_candidates(twenty, 60, 0, 127, std::nullopt);
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept.front(), 60);
  EXPECT_EQ(std::abs(kept.back() - 60), 15);

  std::vector<OutputHarmonyVoice> voices = {voice({64, 65}, 1), voice({69, 70}, 2), voice({50}, 3)};
  const auto at0 = sc::other_voices(voices, 0, 0);
  ASSERT_EQ(at0.size(), 2u);
  EXPECT_EQ(at0[0].pitch, 69);
  EXPECT_TRUE(at0[0].upper);
  EXPECT_EQ(at0[1].pitch, 50);
  EXPECT_FALSE(at0[1].upper);
  // Note 1 seen from voice 1 leaves out that voice's own 70.
  const auto at1 = sc::other_voices(voices, 1, 1);
  ASSERT_EQ(at1.size(), 1u);  // voice 2 has no note 1
  EXPECT_EQ(at1[0].pitch, 65);
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  std::string placement = "above";
  std::optional<double> above = 2;

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    sc::Quartal3vAboveSoftRedistributedStackCleanupArgs args;
    args.preset = "quartal-voicings";
    args.placement = placement;
    args.aboveVoiceCount = above;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.chordStates = states;
    args.tonic = 0;
    args.bassVoiceIdx = 2;
    // Voice 2 is the one below, matching bassVoiceIdx, so it gets the ceiling of 72 and the two
    // upper voices get 84.
    args.voiceSideCallback = [](std::size_t v) { return v == 2; };
    args.voiceCeilingCallback = [](std::size_t, bool below) { return below ? 72.0 : 84.0; };
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 40;
    sc::apply_quartal_3v_above_soft_redistributed_stack_cleanup(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal3vAboveStackCleanup, GateAndRepair) {
  // At the first position 61 rubs a semitone against the melody's 60; at the second, 64 and 67
  // form a plain C triad with it.
  const std::vector<OutputHarmonyVoice> harsh = {voice({61, 64}, 1), voice({67, 67}, 2), voice({48, 48}, 3)};
  PassFixture no_count;
  no_count.melody = line({60, 60});
  no_count.above = std::nullopt;  // "above" without a count reads 3
  EXPECT_EQ(no_count.run(harsh), harsh);
  PassFixture f;
  f.melody = line({60, 60});
  const auto out = f.run(harsh);
  EXPECT_EQ(pitches(out[2]), pitches(harsh[2]));  // voice 2 never moves
  const double a = out[0].notes[0].pitch, b = out[1].notes[0].pitch;
  EXPECT_LE(a, b);
  EXPECT_GT(a, 60);
  // A semitone and a major seventh are ruled out in any octave: 61 gives 1, and 73 gives 13, which
  // folds to 1.
  const double k = std::fmod(std::abs(a - 60), 12);
  EXPECT_TRUE(k != 1 && k != 11);
  // An untroubled position stays.
  EXPECT_EQ(out[0].notes[1].pitch, 64);
  EXPECT_EQ(out[1].notes[1].pitch, 67);
  // The copy keeps the count of 2, so only the placement differs from the run above.
  PassFixture both = f;
  both.placement = "both";
  EXPECT_NE(both.run(harsh), harsh);
}

}  // namespace
