#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

namespace sp = harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using Stack = std::array<double, 3>;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
using Chord = std::optional<std::vector<double>>;

sp::TransitionContext ctx() {
  sp::TransitionContext c;
  c.rangeContext.harmonyMaxBelow = 84;
  c.harmonyMinPitchUpper = 40;
  c.harmonyMinPitchBass = 28;
  return c;
}

double cost(const Stack& s, double m, const std::optional<Stack>& prev = std::nullopt, const Chord& chord = std::nullopt) {
  return sp::transition_stack_cost(ctx(), s, s, chord, prev, std::nullopt, m);
}

}  // namespace

TEST(SmoothPopBelowTransition, StackCostWorkedValues) {
  const Stack s = {60, 55, 48};
  // A top that moves exactly an octave from the previous stack while the others hold.
  EXPECT_NEAR(cost(s, 72, Stack{48, 55, 48}) - cost(s, 72, s), 0.94 * 12 + 1220 + 78 + 280 + 180, 1e-9);
  EXPECT_NEAR(cost(s, 72, Stack{48, 55, 48}) - cost(s, 72, s), 1769.28, 1e-9);
  // Low top pair a whole tone apart: 240 + 620 + 3000 (bottom 22 off its target);
  // higher up only 240 + 620.
  EXPECT_NEAR(cost({54, 52, 40}, 66), 22 + 240 + 620 + 3000, 1e-9);
  EXPECT_NEAR(cost({60, 58, 46}, 72), 22 + 240 + 620, 1e-9);
  // A top a minor second under the melody: 2000 (not 2500) and the near rule 320,
  // plus its target distance 22 x 3.
  EXPECT_NEAR(cost({71, 60, 48}, 72) - cost({68, 60, 48}, 72), 2000 + 320 + 22 * 3 - 0, 1e-9);
  // Hard limits.
  EXPECT_EQ(cost({60, 60, 48}, 72), kInf);
  EXPECT_EQ(cost({72, 60, 48}, 72), kInf);
}

TEST(SmoothPopBelowTransition, FloorsByMelodyPitch) {
  struct Case {
    double melody;
    Stack lowest_allowed;
  };
  const Case cases[] = {{45, {33, 29, 24}}, {46, {35, 31, 28}}, {50, {35, 31, 28}}, {51, {40, 40, 28}}};
  const sp::TransitionContext c = ctx();
  for (const Case& k : cases)
    for (std::size_t r = 0; r < 3; ++r)
      EXPECT_EQ(sp::transition_floor(c, static_cast<int>(r), k.melody), k.lowest_allowed[r]) << k.melody;
  // Under melody 45 a top at 32 is forbidden, at 33 it is not.
  EXPECT_EQ(cost({32, 28, 24}, 45), kInf);
  EXPECT_LT(cost({33, 29, 24}, 45), kInf);
}

TEST(SmoothPopBelowTransition, SweepThresholdAndChordLookup) {
  EXPECT_TRUE(sp::transition_saves_enough(112, 100));
  EXPECT_FALSE(sp::transition_saves_enough(111.9, 100));
  EXPECT_TRUE(sp::transition_saves_enough(kInf, 100));

  const std::vector<cm::MetaChordState> states = {
      {std::nullopt, "I", {}}, {2.005, "V", {}}, {3, "xyz", std::vector<double>{62, 65, 69}}, {4, "xyz", {}}};
  EXPECT_EQ(sp::chord_pcs_at_time(states, std::nullopt, 1), (Chord{{0, 4, 7}}));
  EXPECT_EQ(sp::chord_pcs_at_time(states, std::nullopt, 2), (Chord{{7, 11, 2}}));  // 0.005 later still counts
  EXPECT_EQ(sp::chord_pcs_at_time(states, std::nullopt, 1.98), (Chord{{0, 4, 7}}));
  EXPECT_EQ(sp::chord_pcs_at_time(states, 2, 2), (Chord{{9, 1, 4}}));  // relative to the tonic
  EXPECT_EQ(sp::chord_pcs_at_time(states, std::nullopt, 3), (Chord{{2, 5, 9}}));  // the state's own classes
  EXPECT_EQ(sp::chord_pcs_at_time(states, std::nullopt, 4), (Chord{{2, 5, 9}}));  // nothing to read: passed over
  EXPECT_EQ(sp::chord_pcs_at_time({}, std::nullopt, 4), std::nullopt);
}

// The table built once per pass against the walk it replaces: starts in
// order (equal, absent, -0 and +0 among them), out of order, NaN; states
// with nothing to read; times on, between and past the starts, NaN and
// infinite.
TEST(SmoothPopBelowTransition, ChordTableAnswersAsTheWalk) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto voiced = [](std::optional<double> at, std::vector<double> pitches) {
    return cm::MetaChordState{at, "xyz", std::move(pitches)};
  };
  const std::vector<std::vector<cm::MetaChordState>> lists = {
      {{std::nullopt, "I", {}}, {-0.0, "ii", {}}, {0.0, "xyz", {}}, {1, "IV", {}}, {1, "V", {}}, {3, "vi", {}}},
      {{0, "I", {}}, voiced(2, {62, 65}), {2, "xyz", {}}, {4, "V", {}}, {4, "xyz", {}}},
      {{4, "V", {}}, {0, "I", {}}, {2, "IV", {}}, voiced(1, {61}), {3, "xyz", {}}},
      {{0, "I", {}}, {nan, "IV", {}}, {1, "V", {}}, {0.5, "vi", {}}, {5, "ii", {}}},
      {{nan, "I", {}}, {2, "V", {}}},
      {{1, "xyz", {}}, {2, "xyz", {}}},
      {},
  };
  const double times[] = {-1, -0.01, 0, 0.5, 0.99, 1, 1.5, 1.995, 2, 2.5, 3, 4, 6, nan, kInf, -kInf};
  for (std::size_t k = 0; k < lists.size(); ++k) {
    for (const std::optional<double> tonic : {std::optional<double>{}, std::optional<double>{3}}) {
      const sp::ChordPcsTable table(lists[k], tonic);
      for (const double t : times) EXPECT_EQ(table.at(t), sp::chord_pcs_at_time(lists[k], tonic, t)) << k << " at " << t;
    }
  }
}

TEST(SmoothPopBelowTransition, VoiceCandidates) {
  const sp::TransitionContext c = ctx();
  // Penalties near the melody: a minor second 1700 + 380, a tritone 1700, a whole tone 380.
  const double base = sp::transition_candidate_cost(0, 64, 64, 72, std::nullopt, std::nullopt);
  EXPECT_NEAR(sp::transition_candidate_cost(0, 71, 71, 72, std::nullopt, std::nullopt) - base, 1700 + 380 + 15 * 3,
              1e-9);
  EXPECT_NEAR(sp::transition_candidate_cost(0, 66, 66, 72, std::nullopt, std::nullopt) - base, 1700 + 15 * 1, 1e-9);
  EXPECT_NEAR(sp::transition_candidate_cost(0, 70, 70, 72, std::nullopt, std::nullopt) - base, 380 + 15 * 2, 1e-9);
  const std::vector<double> top = sp::transition_voice_candidates(c, 0, 64, 72, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(top.size(), 10u);
  EXPECT_EQ(top.front(), 64);  // on a target and unmoved
  for (const double x : top) EXPECT_TRUE(x >= 40 && x < 72) << x;
  // Nothing within range: the current pitch clamped, the floor winning over the cap.
  sp::TransitionContext scaled = c;
  scaled.scale = std::vector<double>{13};
  EXPECT_EQ(sp::transition_voice_candidates(scaled, 0, 64, 72, std::nullopt, std::nullopt, std::nullopt),
            (std::vector<double>{64}));
  EXPECT_EQ(sp::transition_voice_candidates(scaled, 0, 64, 36, std::nullopt, std::nullopt, std::nullopt),
            (std::vector<double>{35}));  // the cap under melody 36
  EXPECT_EQ(sp::transition_voice_candidates(scaled, 0, 64, 33, std::nullopt, std::nullopt, std::nullopt),
            (std::vector<double>{33}));  // floor 33 over cap 32
}

TEST(SmoothPopBelowTransition, Settle) {
  const sp::TransitionContext c = ctx();
  EXPECT_EQ(sp::settle_stack(c, {64, 60, 55}, 72, Chord{{0, 4, 7}}), (Stack{64, 60, 55}));
  EXPECT_EQ(sp::settle_stack(c, {55, 64, 60}, 72, Chord{{0, 4, 7}}), (Stack{64, 60, 55}));
  // A low middle a whole tone under the top is crowded at 55, not at 56.
  EXPECT_EQ(sp::settled_stack_cost({57, 55, 48}, 72, std::nullopt, {57, 55, 48}), kInf);
  EXPECT_EQ(sp::settled_stack_cost({58, 56, 48}, 72, std::nullopt, {58, 56, 48}), 0);
}

TEST(SmoothPopBelowTransition, PassGateAndRegisterOrder) {
  const auto run = [](std::string placement, std::vector<std::vector<double>> lines) {
    std::vector<OutputHarmonyVoice> voices;
    for (const auto& line : lines) {
      OutputHarmonyVoice v;
      double t = 0;
      for (const double p : line) v.notes.push_back(Note{p, t++, 1, {}, {}});
      voices.push_back(v);
    }
    const std::vector<Note> melody = {Note{72, 0, 1, {}, {}}, Note{74, 1, 1, {}, {}}};
    const std::vector<cm::MetaChordState> states = {{0, "I", {}}, {1, "V", {}}};
    sp::SmoothPop3vBelowFinalizationArgs a;
    a.tonic = 0;
    a.chordStates = states;
    a.rangeContext.harmonyMaxBelow = 84;
    a.preset = "smooth-pop-chords";
    a.placement = placement;
    a.melodyNotes = melody;
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    sp::run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(voices, voices.size(), a);
    std::vector<std::vector<double>> out;
    for (const auto& v : voices) {
      out.emplace_back();
      for (const Note& n : v.notes) out.back().push_back(n.pitch);
    }
    return out;
  };
  const std::vector<std::vector<double>> lines = {{55, 62}, {64, 59}, {60, 55}};
  EXPECT_EQ(run("both", lines), lines);
  EXPECT_EQ(run("below", {{55, 62}, {64}, {60, 55}}), (std::vector<std::vector<double>>{{55, 62}, {64}, {60, 55}}));
  const auto out = run("below", lines);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_GT(out[0][i], out[1][i]);
    EXPECT_GT(out[1][i], out[2][i]);
    EXPECT_LT(out[0][i], i == 0 ? 72 : 74);
  }
}
