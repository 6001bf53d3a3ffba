// The passes for three voices with two above the melody and one below it:
// the transition cleanup and the soft redistribution cleanup.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "families/quartal/output_adapter_quartal_3v_above_soft_redistribution_cleanup.hpp"
#include "families/quartal/output_adapter_quartal_3v_above_transition_cleanup.hpp"
#include "quartal_test_support.hpp"

namespace tc = harmony_core::engine::output_adapter_quartal_3v_above_transition_cleanup;
namespace sr = harmony_core::engine::output_adapter_quartal_3v_above_soft_redistribution_cleanup;
namespace rp = harmony_core::engine::output_adapter_range_policy;
using namespace quartal_test;

namespace {

// Pitch classes of the two chords used by the key tests: G major here and C major in the next
// table. A key only looks at the remainder by 12, so 74 counts as class 2 and belongs to kG.
const std::vector<double> kG = {7, 11, 2};
const std::vector<double> kTriad = {0, 4, 7};

TEST(Quartal3vTwoAboveKeys, TransitionCandidateKey) {
  // The two tables hold wished distances over the melody, t1 for voice 1 and t0 for voice 0. The
  // candidate 74 lies 14 over the melody at 60: t1 contains 14, so its key is 0, while the nearest
  // entry of t0 is 9, which is 5 away and gives the 12 * 5 term.
  const std::vector<double> t1 = {7, 9, 12, 14, 16}, t0 = {3, 4, 5, 7, 9};
  EXPECT_DOUBLE_EQ(tc::transition_candidate_key(74, 1, 60, 74, std::nullopt, false, t1, kG), 0);
  EXPECT_DOUBLE_EQ(tc::transition_candidate_key(74, 0, 60, 74, std::nullopt, false, t0, kG), 12 * 5 + 8 * 2);
  // The optional pitch adds a leap charge on top of the 76 from the line before. From 62 to 74 is
  // a leap of 12, priced 1026.8 and weighted 1.25 for voice 0. The next line leaps 12 down from 86
  // and weighs the same price 1.55 for voice 1.
  EXPECT_DOUBLE_EQ(tc::transition_candidate_key(74, 0, 60, 74, 62.0, false, t0, kG), 76 + 1.25 * 1026.8);
  EXPECT_DOUBLE_EQ(tc::transition_candidate_key(74, 1, 60, 74, 86.0, false, t1, kG), 1.55 * 1026.8);
  // A leap of 11 comes to 237.9, against 1026.8 for the 12 above, so the price jumps steeply at
  // the octave.
  EXPECT_DOUBLE_EQ(tc::voice_leap_cost(11), 0.9 * 11 + 180 + 48);
}

TEST(Quartal3vTwoAboveKeys, FilterAndCoverage) {
  const tc::SlotBounds low{28, 72, true, false};
  // 60 fits between 28 and 72 but equals the melody, and that alone refuses it for the low slot.
  // 55 passes because it is under the melody.
  EXPECT_FALSE(tc::slot_candidate_allowed(60, 60, low, std::nullopt));
  EXPECT_TRUE(tc::slot_candidate_allowed(55, 60, low, std::nullopt));
  // With the last flag set a slot may go under the melody, so 57 under 60 passes. The unison stays
  // refused even then.
  const tc::SlotBounds crossing{40, 84, false, true};
  EXPECT_TRUE(tc::slot_candidate_allowed(57, 60, crossing, std::nullopt));
  EXPECT_FALSE(tc::slot_candidate_allowed(60, 60, crossing, std::nullopt));
  // A present but empty scale keeps nothing.
  EXPECT_FALSE(tc::slot_candidate_allowed(55, 60, low, std::vector<double>{}));
  const double stack[3] = {0, 4, 9};
  const std::vector<double> doubled = {0, 0, 5};
  // Entries of the chord are counted, not distinct classes: both zeros in {0, 0, 5} are matched by
  // the 0 in the stack, which makes 2. For the C major triad the 0 and the 4 are matched and the 7
  // is not, again 2.
  EXPECT_EQ(tc::covered_chord_pitch_class_count(stack, doubled), 2u);
  EXPECT_EQ(tc::covered_chord_pitch_class_count(stack, kTriad), 2u);
}

TEST(Quartal3vTwoAboveKeys, RedistributionCandidateKey) {
  // 53 has pitch class 5. As the root, in the first optional, it earns the low voice 18 off its
  // key; passed in the second optional instead, on the next line, it earns nothing.
  EXPECT_DOUBLE_EQ(sr::redistribution_candidate_key(53, 2, 60, 53, false, std::vector<double>{5, 9, 0}, 5.0, 0.0), -18);
  EXPECT_DOUBLE_EQ(sr::redistribution_candidate_key(53, 2, 60, 53, false, std::vector<double>{5, 9, 0}, std::nullopt, 5.0), 0);
  // 76 is a chord tone (class 4), so no chord charge applies. The 2 is the motion from 74 to 76,
  // and the rest comes from standing 16 over the melody.
  EXPECT_DOUBLE_EQ(sr::redistribution_candidate_key(76, 1, 60, 74, false, kTriad, 0.0, 7.0), 10 * 4 + 2);
  // Slot 0 under a high melody, not a chord tone: 34 + 32 + 10 * 1 and the motion.
  EXPECT_DOUBLE_EQ(sr::redistribution_candidate_key(80, 0, 83, 81, true, kTriad, 0.0, 7.0), 34 + 32 + 10 + 1);
}

struct Fixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> states = chords({"I"});
  std::string placement = "above";
  // Optional and fractional on purpose, so that the gate test can leave the count out or pass 2.5.
  std::optional<double> above = 2;

  // Built anew on each call, so a test may change placement or above after creating the fixture
  // and the range context still agrees with the args.
  rp::OutputAdapterRangeContext context() const { return rp::from_scalars(placement, 3, above, -1, 72, 84, 36, 40); }

  // The voices come in by value: the pass edits this copy in place and the caller's stack stays
  // intact for comparison.
  std::vector<OutputHarmonyVoice> transition(std::vector<OutputHarmonyVoice> voices) const {
    tc::Quartal3vAboveTransitionCleanupArgs args;
    args.aboveVoiceCount = above;
    args.tonic = 0;
    args.chordStates = states;
    args.rangeContext = context();
    args.preset = "quartal-voicings";
    args.placement = placement;
    args.melodyNotes = melody;
    args.scalePitchClasses = std::span<const double>(kCMajor);
    args.harmonyMaxAboveHeadroom = 88;
    args.cap = 84;
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 40;
    tc::run_output_adapter_quartal_3v_above_transition_cleanup_pass(voices, voices.size(), args);
    return voices;
  }

  // Works like transition() but leaves the scale unset, so the args keep their default for it.
  std::vector<OutputHarmonyVoice> redistribution(std::vector<OutputHarmonyVoice> voices) const {
    sr::Quartal3vAboveSoftRedistributionCleanupArgs args;
    args.aboveVoiceCount = above;
    args.tonic = 0;
    args.chordStates = states;
    args.rangeContext = context();
    args.preset = "quartal-voicings";
    args.placement = placement;
    args.melodyNotes = melody;
    args.cap = 84;
    args.harmonyMinPitchBass = 36;
    args.harmonyMinPitchUpper = 40;
    sr::run_output_adapter_quartal_3v_above_soft_redistribution_cleanup_pass(voices, voices.size(), args);
    return voices;
  }
};

TEST(Quartal3vTwoAbovePasses, GateNeedsExactlyTwoAbove) {
  // A stack with a tritone between the upper voices: both passes would move it.
  const std::vector<OutputHarmonyVoice> in = {voice({62, 62, 62}, 1), voice({68, 68, 68}, 2), voice({48, 48, 48}, 3)};
  // Placement and count must both fit: "above" and "both" run with exactly 2, a missing count
  // stops either of them, and "below" does not run even with 2.
  const struct {
    std::string placement;
    std::optional<double> above;
    bool runs;
  } cases[] = {{"above", std::nullopt, false}, {"above", 2.5, false}, {"above", 7, false}, {"above", 2, true},
               {"both", std::nullopt, false},  {"both", 2, true},     {"below", 2, false}};
  for (const auto& c : cases) {
    Fixture f;
    f.melody = line({55, 55, 55});
    f.placement = c.placement;
    f.above = c.above;
    // A changed result is the sign that a pass ran. This only works because the input is one that
    // both passes rewrite; with an acceptable stack a closed gate and an idle pass would look
    // alike.
    EXPECT_EQ(f.redistribution(in) != in, c.runs) << c.placement;
    EXPECT_EQ(f.transition(in) != in, c.runs) << c.placement;
  }
}

TEST(Quartal3vTwoAbovePasses, AcceptableStackStaysAndATritonePairIsRechosen) {
  Fixture f;
  f.melody = line({55, 55});
  const std::vector<OutputHarmonyVoice> ok = {voice({60, 60}, 1), voice({67, 67}, 2), voice({48, 48}, 3)};
  EXPECT_EQ(f.redistribution(ok), ok);
  // Only the first position is faulty, with 62 and 68 a tritone apart. The second is the stack
  // that was just shown to stay.
  const auto out = f.redistribution({voice({62, 60}, 1), voice({68, 67}, 2), voice({48, 48}, 3)});
  const double g = out[1].notes[0].pitch - out[0].notes[0].pitch;
  EXPECT_GT(g, 0);
  const double k = std::fmod(g, 12);
  // Only gaps up to 8 are judged: 6 fails, but 13 passes although its remainder is 1.
  EXPECT_FALSE(g <= 8 && (k == 1 || k == 6 || k == 11));
  EXPECT_LT(out[2].notes[0].pitch, 55);
}

TEST(Quartal3vTwoAbovePasses, TransitionCleanupNeverLeavesTheLowVoiceASemitoneFromTheMelody) {
  Fixture f;
  f.melody = line({60, 62, 64, 62});
  // The low voice starts a semitone under the melody at the first two notes (59 under 60, 61 under
  // 62) and an octave under it at the last two.
  const auto out = f.transition({voice({64, 65, 67, 66}, 1), voice({67, 69, 72, 69}, 2), voice({59, 61, 52, 50}, 3)});
  for (std::size_t i = 0; i < 4; ++i) {
    const double m = f.melody[i].pitch;
    // The remainder by 12 also catches wider forms, as 13 below gives 1 too. A low voice over the
    // melody would give a negative remainder and slip through, which is why the order is checked
    // separately below.
    const double k = std::fmod(m - out[2].notes[i].pitch, 12);
    EXPECT_TRUE(k != 1 && k != 11) << i;
    EXPECT_NE(out[0].notes[i].pitch, m);
    EXPECT_NE(out[1].notes[i].pitch, m);
    EXPECT_LT(out[2].notes[i].pitch, m);
  }
}

}  // namespace
