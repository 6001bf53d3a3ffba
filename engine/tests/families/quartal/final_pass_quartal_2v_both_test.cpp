#include "families/quartal/final_pass_quartal_2v_both.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quartal_test_support.hpp"
#include "request/work_count.hpp"

namespace fp = harmony_core::engine::final_pass_quartal_2v_both;
using namespace quartal_test;

namespace {

const fp::PairChordFacts kTonicFacts{0.0, 7.0, {0, 4, 7}};
const fp::PairChordFacts kNoChord{};

TEST(Quartal2vBothPairCosts, NodeCostWorkedValues) {
  // Lower voice a fifth under a G melody on the chord root: base 0, one missing
  // chord tone (+52), then -26 - 20 - 44.
  EXPECT_DOUBLE_EQ(fp::pair_node_cost({72, 60, 67, false}, 72, 60, kTonicFacts, std::nullopt), -38);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    fp::VoicePair pair;
    bool forbidden;
  } cases[] = {
      {{72, 67, 67, false}, true},   // lower on the melody
      {{67, 60, 67, true}, true},    // upper on the melody with a clean pitch above available
      {{67, 60, 67, false}, false},  // ... allowed without one
      {{60, 62, 67, false}, true},   // crossing
  };
  for (const auto& c : cases) {
    const double cost = fp::pair_node_cost(c.pair, c.pair.upper, c.pair.lower, kNoChord, std::nullopt);
    EXPECT_EQ(cost == inf, c.forbidden) << c.pair.upper << "/" << c.pair.lower;
  }
  // A scale refuses a pitch class outside it.
  const std::vector<double> scale = kCMajor;
  EXPECT_EQ(fp::pair_node_cost({73, 60, 67, false}, 73, 60, kNoChord, scale), inf);
  // The upper voice at the melody pays the 140 of standing at or under it on
  // top of the unison class (0 is neither harsh nor a rub).
  const double at = fp::pair_node_cost({67, 60, 67, false}, 67, 60, kNoChord, std::nullopt);
  const double above = fp::pair_node_cost({72, 60, 67, false}, 67, 60, kNoChord, std::nullopt);
  EXPECT_DOUBLE_EQ(at, 18 * 4 + 140 - 26 - 20);
  EXPECT_DOUBLE_EQ(above, 5.25 - 26 - 20);
}

TEST(Quartal2vBothPairCosts, TransitionWorkedValues) {
  // Both voices move with the melody by the same step: 2 + 1.18 * 2 - 16 + 840.
  EXPECT_DOUBLE_EQ(fp::pair_transition_cost({72, 60, 67, false}, {74, 62, 69, false}), 4.36 - 16 + 840);
  // Both leap an octave down together: 12 + 1.18 * 12 + 228 + 262 + 140 + 190 + 240.
  EXPECT_DOUBLE_EQ(fp::pair_transition_cost({72, 60, 67, false}, {60, 48, 67, false}), 1086.16);
  // A lower octave leap alone, which also widens the inner span by 12 (+150).
  EXPECT_DOUBLE_EQ(fp::pair_transition_cost({72, 60, 67, false}, {72, 48, 67, false}), 14.16 + 262 + 190 + 150);
}

TEST(Quartal2vBothPairCosts, CandidateAndFixKeys) {
  EXPECT_DOUBLE_EQ(fp::pair_voice_candidate_key(67, 60, 67, true, kNoChord), 0);
  EXPECT_DOUBLE_EQ(fp::pair_voice_candidate_key(81, 60, 81, true, kNoChord), 6 * 16 + 18);
  EXPECT_DOUBLE_EQ(fp::pair_voice_candidate_key(61, 60, 61, true, kTonicFacts), 3 * 16 + 40);
  // Lower octave under the melody: doubling 180, octave -18.
  EXPECT_DOUBLE_EQ(fp::pair_voice_candidate_key(48, 60, 48, false, kNoChord), 162);
  // Lower on a non-chord tone that is neither root nor fifth: 96 + 34.
  EXPECT_DOUBLE_EQ(fp::pair_voice_candidate_key(53, 60, 53, false, kTonicFacts), 130);
  EXPECT_DOUBLE_EQ(fp::upper_fix_key(64, 67, 66, 0.0, 7.0), 6 + 2.4);
  EXPECT_DOUBLE_EQ(fp::upper_fix_key(60, 67, 66, 0.0, 7.0), 7.2 - 6);
  EXPECT_DOUBLE_EQ(fp::upper_fix_key(55, 67, 55, 0.0, 7.0), 0 - 3);
}

struct PassFixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  double ceiling = 84;

  std::vector<OutputHarmonyVoice> run(std::vector<OutputHarmonyVoice> voices) const {
    fp::Quartal2vBothFinalPassCleanupArgs args;
    args.tonic = 0;
    args.melodyNotes = melody;
    args.chordStates = states;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.aboveVoiceIndex = 0;
    args.belowVoiceIndex = 1;
    args.bassVoiceIdx = 1;
    const double c = ceiling;
    args.voiceCeilingCallback = [c](std::size_t, bool below) { return below ? 66 : c; };
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 48;
    fp::apply_quartal_2v_both_final_pass_cleanup(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal2vBothFinalPass, CleanVoicingStaysAndProblemsAreRechosen) {
  PassFixture f;
  f.melody = line({67, 67, 67, 67});
  // No problem and no leap: nothing changes even where cheaper pairs exist.
  const std::vector<OutputHarmonyVoice> clean = {voice({72, 72, 72, 72}, 1), voice({60, 60, 60, 60}, 2)};
  EXPECT_EQ(f.run(clean), clean);
  // A crossing and a lower voice a semitone under the melody at one position.
  const auto fixed = f.run({voice({72, 62, 72, 72}, 1), voice({60, 66, 60, 60}, 2)});
  for (std::size_t i = 0; i < 4; ++i) {
    const double u = fixed[0].notes[i].pitch, l = fixed[1].notes[i].pitch;
    EXPECT_GT(u, 67) << i;
    EXPECT_LT(l, 67) << i;
    EXPECT_LE(l, 66) << i;
    EXPECT_GE(l, 36) << i;
    EXPECT_NE(std::fmod(67 - l, 12), 1) << i;
  }
}

// Inside a request the sequence search counts the transitions it prices
// before it runs; a request past its budget is left as it is (and refused).
TEST(Quartal2vBothFinalPass, TheSequenceSearchCountsItsTransitionsAndStopsPastTheBudget) {
  namespace wc = harmony_core::engine::work_count;
  PassFixture f;
  f.melody = line({67, 67, 67, 67});
  const std::vector<OutputHarmonyVoice> problem = {voice({72, 62, 72, 72}, 1), voice({60, 66, 60, 60}, 2)};
  {
    const wc::RequestScope request;
    EXPECT_NE(f.run(problem), problem);
    EXPECT_GE(wc::request_work(), 16u * 3);  // three transitions of at least one pair each
  }
  {
    const wc::RequestScope request;
    wc::advance_passes(wc::kRequestBudget + 1);
    EXPECT_EQ(f.run(problem), problem);
  }
  wc::reset();
}

TEST(Quartal2vBothFinalPass, SinglePositionAndMissingVoicesChangeNothing) {
  PassFixture f;
  f.melody = line({67});
  const std::vector<OutputHarmonyVoice> one = {voice({62}, 1), voice({66}, 2)};
  EXPECT_EQ(f.run(one), one);
  const std::vector<OutputHarmonyVoice> lone = {voice({62, 60}, 1)};
  EXPECT_EQ(f.run(lone), lone);
}

TEST(Quartal2vBothFinalPass, PositionsPastTheMelodyUseTheNearestNote) {
  PassFixture f;
  f.melody = line({67, 67});
  // Positions 2 and 3 lie past the melody and take its last note (67); the
  // crossing at position 3 is re-chosen like any other.
  const auto out = f.run({voice({72, 72, 72, 60}, 1), voice({60, 60, 60, 64}, 2)});
  EXPECT_GT(out[0].notes[3].pitch, 67);
  EXPECT_LT(out[1].notes[3].pitch, 67);
}

}  // namespace
