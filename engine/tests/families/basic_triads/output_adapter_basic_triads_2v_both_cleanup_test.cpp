/*
 * Checks the cleanup for one voice above and one below the melody at two levels. Direct calls to
 * the cost, candidate, transition and key functions compare exact totals, so a changed weight
 * shows up at its own term. Runs of the whole pass through the fixture then check what the voices
 * end on and when they must stay untouched. In pairs and input lines the above voice comes first
 * and the below voice second.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "families/basic_triads/output_adapter_basic_triads_pair_sophistication.hpp"
#include "support/guard_test_support.hpp"
#include "tessiro/panic.hpp"

namespace both = harmony_core::engine::output_adapter_basic_triads_2v_both_cleanup;
using harmony_core::engine::output_adapter_chord_metadata::MetaChordState;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::engine::pitch_arithmetic::pitch_class;
using harmony_core::types::Note;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};

both::BothChord c_major() { return {{0, 4, 7}, 0, 7}; }

// Uses the same floors and ceilings as Fixture::run, so figures worked out by direct calls apply
// to the register of the full pass too.
both::BothContext context() {
  both::BothContext ctx;
  ctx.harmonyMinPitchBass = 36;
  ctx.harmonyMinPitchUpper = 40;
  ctx.aboveCeiling = 88;
  ctx.belowCeiling = 76;
  return ctx;
}

// Passes the pair as its own reference and takes the score from the real function. The exact
// totals below add it to their hand-worked terms, so they pin the pair cost's own weights without
// repeating the score's.
double sophistication(double a, double b, double m, const both::BothChord& c) {
  return harmony_core::engine::output_adapter_basic_triads_pair_sophistication::pair_stack_sophistication(
      c.root, c.fifth, {a, b}, {a, b}, c.pcs, m, false);
}

struct Fixture {
  std::vector<Note> melody;
  std::vector<MetaChordState> chords = {{0.0, "I", std::nullopt}};
  std::string preset = "basic-triads";
  std::string placement = "both";
  // One flag per voice, true for a voice under the melody: voice 0 sings above and voice 1 below.
  std::vector<bool> below = {false, true};

  std::vector<OutputHarmonyVoice> run(const guard_test::Pitches& lines, std::size_t voice_count = 2) const {
    auto voices = guard_test::voices_of(lines);
    both::BasicTriads2vBothCleanupArgs a;
    a.tonic = 0;
    a.chordStates = chords;
    a.noteStart = [](const Note& n) { return n.start; };
    // The callback captures its own copy of the flags and answers false for an index past their
    // end, so asking about a third voice reads nothing out of range.
    const auto sides = below;
    a.voiceSideCallback = [sides](std::size_t v) { return v < sides.size() && sides[v]; };
    a.voiceCeilingCallback = [](std::size_t, std::string_view side) { return side == "above" ? 88.0 : 76.0; };
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = melody;
    a.scalePitchClasses = std::span<const double>(kCScale);
    a.harmonyMinPitchBass = 36;
    a.harmonyMinPitchUpper = 40;
    both::run_output_adapter_basic_triads_2v_both_cleanup_pass(voices, voice_count, a);
    return voices;
  }
};

}  // namespace

TEST(BasicTriads2vBothCleanup, CandidateCosts) {
  const auto c = c_major();
  struct Case {
    // p is the candidate, x the current pitch and m the melody. In the second row p = 73 and x =
    // 76 give motion 3, and p lies 1 above m = 72. The last row stays put 8 under the melody, so
    // only the 8 for being neither root nor fifth is left.
    bool above;
    double p, x, m, expected;
  };
  const std::vector<Case> cases = {
      {true, 76, 76, 72, 0},
      // motion 3, gap 22 * 2, off the chord 50, too close 260, harsh 320
      {true, 73, 76, 72, 3 + 44 + 50 + 260 + 320},
      // motion 1, gap 14 * 1, off the chord 50, harsh 260, off root and fifth 8
      {false, 61, 60, 72, 1 + 14 + 50 + 260 + 8},
      {false, 64, 64, 72, 8},
  };
  for (const auto& k : cases) {
    EXPECT_DOUBLE_EQ(both::both_voice_candidate_cost(k.above, k.p, k.x, k.m, c), k.expected) << k.p;
  }
  // Upper alternative: motion 4, 16 * gap 1, harsh class at 6 under the melody.
  EXPECT_DOUBLE_EQ(both::both_upper_alternative_cost(66, 70, 72, {{0, 4, 7}, 0, 7}), 4 + 16 + 60 + 260);
}

TEST(BasicTriads2vBothCleanup, CandidateListsAtTheRegisterEdges) {
  const auto ctx = context();
  const auto c = c_major();
  // No below pitch between the floor 31 and a melody of 30: the current pitch alone.
  EXPECT_EQ(both::both_voice_candidates(ctx, false, 20, 30, c), std::vector<double>{20});
  // With nothing to offer, the two lists behave differently: the candidates above fall back to the
  // current pitch, while the upper alternatives come back empty, so a caller must be ready for no
  // entries.
  EXPECT_TRUE(both::both_upper_alternatives(ctx, 45, 40, c).empty());
  const auto above = both::both_voice_candidates(ctx, true, 76, 72, c);
  EXPECT_LE(above.size(), 14u);
  // Staying on 76 over a melody of 72 costs 0 in CandidateCosts, so it leads the sorted list.
  EXPECT_EQ(above.front(), 76);
  for (const double p : above) EXPECT_GT(p, 72);
  // The floor follows the melody: the configured bass minimum of 36 gives way by 5 under a melody
  // of 45 and by 2 under 52, and holds in full at 56.
  EXPECT_EQ(both::both_below_floor(ctx, 45), 31);
  EXPECT_EQ(both::both_below_floor(ctx, 52), 34);
  EXPECT_EQ(both::both_below_floor(ctx, 56), 36);
}

TEST(BasicTriads2vBothCleanup, PairCostExactTotals) {
  const auto ctx = context();
  const auto c = c_major();
  // Makes sure 76 lies under the compact cap, so that the totals below need no term for passing
  // it. It is an ASSERT because the sums mean nothing otherwise.
  ASSERT_LT(76, both::both_compact_cap(ctx, 72));
  // Fifth under the melody -12, -22 and -18 for the preferred distances.
  EXPECT_DOUBLE_EQ(both::both_pair_cost(ctx, {76, 67}, {76, 67}, 72, c), -52 + sophistication(76, 67, 72, c));
  // Below voice a whole tone under a low melody off the chord: gap 42, 240, 1200, 4200, 2100, 220, 26.
  EXPECT_DOUBLE_EQ(both::both_pair_cost(ctx, {55, 50}, {55, 50}, 52, c),
                   42 + 240 + 1200 + 4200 + 2100 + 220 + 26 - 22 + sophistication(55, 50, 52, c));
}

// Prices the step from 76/64 to 88/65: the above voice moves 12 and the below voice 1 while the
// melody stands still.
TEST(BasicTriads2vBothCleanup, TransitionWorkedExample) {
  std::vector<both::BothPairState> states(2);
  states[0].melody = 72;
  states[0].pairs = {{76, 64}};
  states[1].melody = 72;
  states[1].pairs = {{88, 65}, {77, 65}};
  // Octave leap above, semitone below, melody held.
  EXPECT_DOUBLE_EQ(both::both_pair_transition_cost(states, 0, 1, 0, 0), 1469);
  // The last argument picks a pair of the later state, which holds two, so index 2 must panic
  // instead of reading past the list.
  EXPECT_THROW(both::both_pair_transition_cost(states, 0, 1, 0, 2), tsr::Panic);
}

TEST(BasicTriads2vBothCleanup, HarshnessKeyOrder) {
  const both::HarshnessKey a{1, 0, 0, 0, 0, 0, 50};
  both::HarshnessKey near = a;
  // Every field is off by 1e-7, yet neither key beats the other. Such small differences count as
  // ties, so rounding noise cannot decide between two pairs.
  for (auto& x : near) x += 1e-7;
  EXPECT_FALSE(both::harshness_key_is_better(a, near));
  EXPECT_FALSE(both::harshness_key_is_better(near, a));
  // Fields are compared from the first on, so one harsh contact fewer wins even with a score of
  // 900 against 50. The score, in the last field, decides only when the earlier ones tie.
  EXPECT_TRUE(both::harshness_key_is_better({0, 0, 0, 3, 1, 1, 900}, a));   // fewer harsh contacts first
  EXPECT_TRUE(both::harshness_key_is_better({1, 0, 0, 0, 0, 0, 49}, a));    // then the score
  EXPECT_FALSE(both::harshness_key_is_better({1, 1, 0, 0, 0, 0, 0}, a));    // a harsh above voice loses
  // Key fields: E a semitone over E flat is harsh; the voice under the melody crosses.
  EXPECT_EQ(both::harshness_key({76, 75}, 72, 10), (both::HarshnessKey{1, 0, 1, 0, 0, 0, 10}));
  // The last field is not always the score passed in: 76/75 keeps the 10, while 70/65 returns 230,
  // which is 220 more.
  EXPECT_EQ(both::harshness_key({70, 65}, 72, 10), (both::HarshnessKey{0, 0, 0, 1, 0, 1, 230}));
}

TEST(BasicTriads2vBothCleanup, GatesLeaveTheVoicesAlone) {
  const guard_test::Pitches lines = {{73, 73, 73}, {71, 71, 71}};  // harsh against the melody C
  struct Case {
    std::string name;
    std::string preset, placement;
    std::size_t voice_count;
    // The pass needs one voice on each side of the melody, so the rows with two equal flags must
    // leave the lines alone.
    std::vector<bool> below;
    bool with_chords;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"applies", "basic-triads", "both", 2, {false, true}, true, true},
      {"other preset", "basic-triad", "both", 2, {false, true}, true, false},
      {"below", "basic-triads", "below", 2, {false, true}, true, false},
      {"three voices", "basic-triads", "both", 3, {false, true}, true, false},
      {"both above", "basic-triads", "both", 2, {false, false}, true, false},
      {"both below", "basic-triads", "both", 2, {true, true}, true, false},
      {"no chord states", "basic-triads", "both", 2, {false, true}, false, false},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.melody = guard_test::line(std::vector<double>{72, 72, 72});
    f.preset = k.preset;
    f.placement = k.placement;
    f.below = k.below;
    if (!k.with_chords) f.chords.clear();
    const auto out = f.run(lines, k.voice_count);
    EXPECT_EQ(guard_test::pitches(out) != lines, k.changes) << k.name;
  }
}

TEST(BasicTriads2vBothCleanup, VoicesEndOnCleanChordTonesAroundTheMelody) {
  Fixture f;
  f.melody = guard_test::line(std::vector<double>{72, 76, 79, 77, 76, 74, 72});
  f.chords = {{0.0, "I", std::nullopt}, {3.0, "IV", std::nullopt}, {5.0, "V", std::nullopt}, {6.0, "I", std::nullopt}};
  // The first line has eight notes against seven in the second line and the melody, which leaves
  // its last note without a partner.
  const guard_test::Pitches lines = {{73, 77, 78, 76, 79, 75, 71, 60}, {71, 75, 60, 60, 64, 72, 70}};
  const auto out = f.run(lines);
  for (std::size_t k = 0; k < 7; ++k) {
    const double m = f.melody[k].pitch;
    const double a = out[0].notes[k].pitch;
    const double b = out[1].notes[k].pitch;
    EXPECT_GT(a, m) << k;
    EXPECT_LT(b, m) << k;
    // The remainder keeps the sign of a - m, so 76 under a melody of 77 would give -1 and match
    // none of the three values. The check therefore relies on the test above that a lies over the
    // melody.
    const double ab = std::fmod(a - m, 12);
    EXPECT_FALSE(ab == 1 || ab == 6 || ab == 11) << k << ": " << a;
  }
  EXPECT_EQ(out[0].notes[7].pitch, 60);  // beyond the shorter voice
  // Each run builds its voices anew from the same lines, so equal results show that the pass
  // carries nothing over between calls.
  EXPECT_EQ(out, f.run(lines));
}

TEST(BasicTriads2vBothCleanup, CrowdedBelowVoiceMovesOffANonChordMelody) {
  Fixture f;
  f.melody = guard_test::line(std::vector<double>{74});  // D over C major, the below voice a whole tone under
  const auto out = f.run({{79}, {72}});
  const double a = out[0].notes[0].pitch;
  const double b = out[1].notes[0].pitch;
  // The starting 72 is only 2 under the melody. A distance of at least 5 means 69 or lower, and
  // with the chord test below that leaves pitches such as 67, 64 or 60.
  EXPECT_GE(74 - b, 5);
  EXPECT_TRUE(pitch_class(b) == 0 || pitch_class(b) == 4 || pitch_class(b) == 7) << b;
  EXPECT_GT(a, 74);
}
