#include "families/quartal/output_adapter_quartal_2v_below_final_cleanup.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quartal_test_support.hpp"

namespace fc = harmony_core::engine::output_adapter_quartal_2v_below_final_cleanup;
using namespace quartal_test;

namespace {

const fc::BelowChordFacts kNone{};
const fc::BelowChordFacts kTonic{{0, 4, 7}, 0.0, 7.0};

TEST(Quartal2vBelowCosts, PairCostWorkedValues) {
  // Upper on the melody and in unison with the lower voice: order 2200 + 2400,
  // unison 1200, span 1200 (not low) and 160, the off-chord and shape terms.
  EXPECT_DOUBLE_EQ(fc::below_pair_cost(60, 60, 60, 60, 60, kNone, std::nullopt, 1),
                   4600 + 1200 + 1200 + 160 + 120 + 404 + 280 + 468);
  // The beat bonus of a pair of chord tones: beat 6 (remainder 2) yes, 2.5 no.
  const double on = fc::below_pair_cost(60, 55, 60, 55, 67, kTonic, std::nullopt, 6);
  const double off = fc::below_pair_cost(60, 55, 60, 55, 67, kTonic, std::nullopt, 2.5);
  EXPECT_DOUBLE_EQ(off - on, 16);
}

TEST(Quartal2vBelowCosts, CandidateKeyAndTransition) {
  // An upper tritone under the melody pays 1400 only from 88 on.
  EXPECT_DOUBLE_EQ(fc::below_candidate_key(0, 81, 81, 87, kNone), 18 + 18);
  EXPECT_DOUBLE_EQ(fc::below_candidate_key(0, 82, 82, 88, kNone), 18 + 1400 + 20);
  // Both voices follow the melody's step exactly: +500; under a held melody
  // the same moves earn the -24 of nearly kept distances instead.
  EXPECT_DOUBLE_EQ(fc::below_pair_transition_cost({60, 48, 0, 67}, {62, 50, 0, 69}), 4.2 - 18 + 500);
  EXPECT_DOUBLE_EQ(fc::below_pair_transition_cost({60, 48, 0, 67}, {62, 50, 0, 67}), 4.2 - 18 - 24);
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  std::string preset = "quartal-voicings";
  std::string placement = "below";

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    fc::Quartal2vBelowFinalCleanupArgs args;
    args.tonic = 0;
    args.chordStates = states;
    args.preset = preset;
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.maxPitch = 96;
    args.voiceCeilingCallback = [](std::size_t, std::string_view) { return 76.0; };
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 48;
    fc::apply_output_adapter_quartal_2v_below_final_cleanup(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal2vBelowFinalCleanup, GateLeavesOtherRequestsAlone) {
  const std::vector<OutputHarmonyVoice> crossed = {voice({55, 55, 55}, 1), voice({60, 60, 60}, 2)};
  struct Case {
    std::string preset, placement;
    std::size_t voices;
  } cases[] = {{"basic-triads", "below", 2}, {"quartal-voicings", "both", 2}, {"quartal-voicings", "below", 1}};
  for (const auto& c : cases) {
    PassFixture f;
    f.melody = line({67, 67, 67});
    f.preset = c.preset;
    f.placement = c.placement;
    std::vector<OutputHarmonyVoice> in(crossed.begin(), crossed.begin() + static_cast<std::ptrdiff_t>(c.voices));
    EXPECT_EQ(f.run(in), in) << c.preset << " " << c.placement << " " << c.voices;
  }
}

TEST(Quartal2vBelowFinalCleanup, CrossedAndCrowdedPairsEndOrderedUnderTheMelody) {
  PassFixture f;
  f.melody = line({67, 69, 67, 72});
  const auto out = f.run({voice({55, 64, 60, 65}, 1), voice({60, 62, 59, 64}, 2)});
  for (std::size_t i = 0; i < 4; ++i) {
    const double m = f.melody[i].pitch, a = out[0].notes[i].pitch, b = out[1].notes[i].pitch;
    EXPECT_GT(a, b) << i;
    EXPECT_LT(a, m) << i;
    EXPECT_GT(a - b, 2) << i;
  }
}

}  // namespace
