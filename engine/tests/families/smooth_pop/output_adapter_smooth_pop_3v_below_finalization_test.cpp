#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_stacks.hpp"
#include "request/work_count.hpp"
#include "support/smooth_pop_support.hpp"

namespace sp = harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization;
namespace cm = harmony_core::engine::output_adapter_chord_metadata;
namespace wc = harmony_core::engine::work_count;
using harmony_core::engine::output_adapter_types::OutputHarmonyVoice;
using harmony_core::types::Note;
using sp::Stack;

using smooth_pop_support::Lines;
using smooth_pop_support::pitches;
using smooth_pop_support::voices_of;

namespace {




sp::RangeCtx ctx(double max_below = 84) {
  sp::RangeCtx c;
  c.rangeContext.harmonyMaxBelow = max_below;
  c.harmonyMinPitchBass = 28;
  c.harmonyMinPitchUpper = 40;
  return c;
}

const std::vector<double> kC = {0, 4, 7};

// One finalization run: C-major chord states, optional per-note chords.
struct Finalize {
  std::vector<double> melody;
  Lines lines;
  std::optional<std::vector<std::vector<double>>> pcs = std::nullopt;
  std::string preset = "smooth-pop-chords";
  std::string placement = "below";
  bool with_chords = true;
  std::string symbol = "I";

  Lines operator()() const {
    auto voices = voices_of(lines);
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    const std::vector<cm::MetaChordState> states = {{0, symbol, {}}};
    sp::SmoothPop3vBelowFinalizationArgs a;
    a.tonic = 0;
    if (with_chords) a.chordStates = states;
    a.rangeContext.harmonyMaxBelow = 84;
    a.preset = preset;
    a.placement = placement;
    a.melodyNotes = mel;
    if (pcs) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(*pcs);
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = 40;
    sp::run_output_adapter_smooth_pop_3v_below_finalization_passes(voices, voices.size(), a);
    return pitches(voices);
  }
};

}  // namespace

TEST(SmoothPopBelowPools, GeneralPoolRanksByDistanceAndKeepsGatheringOrderOnTies) {
  // No chord: every candidate takes the same + 40; -k is gathered before +k;
  // 67 to 69 lie too close under the melody (+ 90), 48 too far (+ 14).
  EXPECT_EQ(sp::build_candidate_pool(ctx(), 1, {}, std::nullopt, 60, 70),
            (std::vector<double>{60, 59, 61, 58, 62, 57, 63, 56, 64, 55, 65, 53, 52, 51, 50, 48}));
  // Nothing within the ceiling: the current pitch alone, even out of range.
  EXPECT_EQ(sp::build_candidate_pool(ctx(20), 1, kC, 0, 60, 70), (std::vector<double>{60}));
  EXPECT_TRUE(sp::anchored_role_pool(ctx(20), 1, kC, 0, 60, 70).empty());
  EXPECT_TRUE(sp::interval_role_pool(ctx(20), 1, kC, 60, 70).empty());
}

TEST(SmoothPopBelowPools, OctaveAndSingleClassPools) {
  EXPECT_EQ(sp::octave_shift_pool(ctx(), 1, 55, 80), (std::vector<double>{55, 43, 67, 79}));  // 31 under the floor
  EXPECT_EQ(sp::octave_shift_pool(ctx(), 1, 55, 67), (std::vector<double>{55, 43}));  // 67 not under the melody
  EXPECT_EQ(sp::octave_shift_pool(ctx(20), 1, 55, 67), (std::vector<double>{55}));
  // The middle role offers the melody's class only as the current pitch.
  const std::vector<double> middle = sp::anchored_role_pool(ctx(), 1, kC, 0, 60, 72);
  ASSERT_FALSE(middle.empty());
  EXPECT_EQ(middle.front(), 60);
  for (std::size_t k = 1; k < middle.size(); ++k) EXPECT_NE(std::fmod(middle[k], 12.0), 0) << middle[k];
  // One class near two anchors, ranked by |p - cur| + 0.75 |p - ref2|.
  EXPECT_EQ(sp::single_pc_two_anchor_pool(ctx(), 2, 7, 50, 44, 72), (std::vector<double>{43, 55, 31, 67}));
  EXPECT_EQ(sp::single_pc_role_pool(ctx(), 0, 4, 62, 72), (std::vector<double>{64, 52, 40}));  // the floor itself passes
}

TEST(SmoothPopBelowPools, SearchFindsTheCheapestDescendingStack) {
  const sp::RangeCtx rc = ctx();
  const Stack current = {71, 64, 55};  // the top a semitone under the melody
  const sp::StackSearchContext search{&rc, current, 72, kC, 0, 0};
  std::array<std::vector<double>, 3> pools = {std::vector<double>{71, 67, 64}, std::vector<double>{67, 64, 60},
                                              std::vector<double>{55, 48}};
  wc::reset();
  const sp::StackSearch found = sp::search_best_stack(pools, search);
  // Every descending stack of the pools in pool order, scored independently:
  // the search tries them all, each counted once with the reference, and
  // keeps the cheapest.
  const double reference = sp::score_stack(rc, current, current, kC, 0, 72, 0);
  double cheapest = reference;
  std::vector<Stack> tried;
  std::vector<double> costs;
  for (const double a : pools[0])
    for (const double b : pools[1])
      for (const double c : pools[2])
        if (a > b && b > c) {
          tried.push_back({a, b, c});
          costs.push_back(sp::score_stack(rc, {a, b, c}, current, kC, 0, 72, 0));
          cheapest = std::min(cheapest, costs.back());
        }
  EXPECT_EQ(found.tried, tried);
  EXPECT_EQ(found.costs, costs);
  EXPECT_EQ(found.referenceCost, reference);
  EXPECT_EQ(wc::counts()[5], 2 * (1 + tried.size()));  // the search's and this test's
  EXPECT_EQ(found.bestCost, cheapest);
  EXPECT_EQ(sp::score_stack(rc, found.best, current, kC, 0, 72, 0), cheapest);
  EXPECT_NE(found.best, current);
  // An empty pool yields no stack: the current one stays best.
  pools[1].clear();
  EXPECT_EQ(sp::search_best_stack(pools, search).best, current);
}

TEST(SmoothPopBelowFinalization, RegisterOrderFirst) {
  // E C G under E5 needs no repair once in order.
  EXPECT_EQ((Finalize{{76}, {{60}, {64}, {55}}}()), (Lines{{64}, {60}, {55}}));
  // Only the notes all three voices have are touched.
  EXPECT_EQ((Finalize{{76, 76}, {{60, 50}, {64}, {55}}}()), (Lines{{64, 50}, {60}, {55}}));
}

TEST(SmoothPopBelowFinalization, GateLeavesTheVoicesAlone) {
  const Lines lines = {{60}, {64}, {55}};
  struct Case {
    const char* name;
    Finalize run;
  };
  const Case cases[] = {
      {"both", {{76}, lines, std::nullopt, "smooth-pop-chords", "both"}},
      {"above", {{76}, lines, std::nullopt, "smooth-pop-chords", "above"}},
      {"another preset", {{76}, lines, std::nullopt, "close-harmony"}},
      {"two voices", {{76}, {{60}, {64}}}},
      {"four voices", {{76}, {{60}, {64}, {55}, {48}}}},
      {"no melody", {{}, lines}},
      {"no chord states", {{76}, lines, std::nullopt, "smooth-pop-chords", "below", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.run.lines) << c.name;
}

TEST(SmoothPopBelowFinalization, WhichStacksTheRepairSearchTakesUp) {
  const std::vector<std::vector<double>> g_minor = {{7, 10, 2}};
  struct Case {
    const char* name;
    double melody;
    Stack stack;
    bool repaired;
  };
  const Case cases[] = {
      {"top a tritone and an octave under: no fault", 76, {58, 50, 43}, false},
      {"top 2 under the melody", 76, {74, 62, 55}, true},
      {"top a tritone under", 76, {70, 62, 55}, true},
  };
  for (const Case& c : cases) {
    const Finalize run{{c.melody}, {{c.stack[0]}, {c.stack[1]}, {c.stack[2]}}, g_minor};
    const Lines out = run();
    EXPECT_EQ(out != run.lines, c.repaired) << c.name;
    if (!c.repaired) continue;
    // The written stack descends under the melody and saves at least 25.
    const Stack s = {out[0][0], out[1][0], out[2][0]};
    EXPECT_TRUE(s[0] < c.melody && s[1] < s[0] && s[2] < s[1]) << c.name;
    const sp::RangeCtx rc = ctx();
    EXPECT_GE(sp::score_stack(rc, c.stack, c.stack, g_minor[0], 7, c.melody, 0) -
                  sp::score_stack(rc, s, c.stack, g_minor[0], 7, c.melody, 0),
              25)
        << c.name;
  }
  // A note without chord pitch classes is left alone even when it clashes.
  const Finalize no_chord{{72}, {{71}, {64}, {55}}, std::nullopt, "smooth-pop-chords", "below", true, "xyz"};
  EXPECT_EQ(no_chord(), no_chord.lines);
  Finalize with_chord = no_chord;
  with_chord.symbol = "I";
  EXPECT_NE(with_chord(), no_chord.lines);
}

TEST(SmoothPopBelowFinalization, ASavingOf25IsWrittenAndOf24Point9IsNot) {
  EXPECT_TRUE(sp::saves_enough_to_write(100, 75));
  EXPECT_FALSE(sp::saves_enough_to_write(100, 75.1));
}

namespace {

// The arguments of the below pass over `melody` and `states` (borrowed).
sp::SmoothPop3vBelowFinalizationArgs below_args(const std::vector<Note>& melody,
                                                const std::vector<cm::MetaChordState>& states) {
  sp::SmoothPop3vBelowFinalizationArgs a;
  a.tonic = 0;
  a.chordStates = states;
  a.rangeContext.harmonyMaxBelow = 84;
  a.preset = "smooth-pop-chords";
  a.placement = "below";
  a.melodyNotes = melody;
  a.harmonyMinPitchBass = 28;
  a.harmonyMinPitchUpper = 40;
  return a;
}

// One of the note-by-note repairs on one stack, with the chord of `pcs`
// (root the first entry unless `root` is given).
template <class Repair>
Stack repaired(Repair repair, double melody, const Stack& stack, std::vector<double> pcs,
               std::optional<double> root = std::nullopt) {
  auto voices = voices_of({{stack[0]}, {stack[1]}, {stack[2]}});
  const std::vector<Note> mel = {Note{melody, 0, 1, {}, {}}};
  const std::vector<std::vector<double>> chords = {std::move(pcs)};
  const std::vector<std::optional<double>> roots = {root};
  const std::vector<cm::MetaChordState> states = {{0, "I", {}}};
  sp::SmoothPop3vBelowFinalizationArgs a = below_args(mel, states);
  a.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
  if (root) a.chordRoots = std::span<const std::optional<double>>(roots);
  const sp::RangeCtx rc = sp::make_range_ctx(a);
  repair(voices, a, rc, 1);
  return sp::stack_at(voices, 0);
}

}  // namespace

TEST(SmoothPopBelowFinalization, DoubledRoleRepair) {
  // G doubled, E missing: the bottom (52 costs 3 + 12) is tried before the
  // top (64 costs 3 + 8); the top wins and nothing else changes.
  EXPECT_EQ(repaired(sp::repair_doubled_roles_and_melody_semitones, 76, {67, 60, 55}, kC), (Stack{64, 60, 55}));
  // Every chord tone present: untouched, even a semitone under the melody.
  EXPECT_EQ(repaired(sp::repair_doubled_roles_and_melody_semitones, 65, {64, 60, 55}, kC), (Stack{64, 60, 55}));
}

TEST(SmoothPopBelowFinalization, MiddleShadowRepair) {
  const Stack shadow = {64, 60, 55};  // middle C an octave under C
  const Stack s = repaired(sp::repair_middle_shadows, 72, shadow, kC, 0);
  EXPECT_NE(s, shadow);
  EXPECT_FALSE(sp::has_redundant_middle_melody_shadow(s, kC, 0, 72));
  EXPECT_LT(sp::ordered_stack_cost(s, shadow, kC, 0, 72) + 36, sp::ordered_stack_cost(shadow, shadow, kC, 0, 72));
}

TEST(SmoothPopBelowFinalization, BottomDoublingTheMelody) {
  // The bottom on the root under a middle off the melody's class stays.
  EXPECT_EQ(repaired(sp::repair_bottoms_doubling_the_melody, 72, {64, 55, 48}, kC, 0), (Stack{64, 55, 48}));
  // With E as the root the C bottom doubling the melody moves off C.
  const Stack s = repaired(sp::repair_bottoms_doubling_the_melody, 72, {64, 55, 48}, {4, 7, 0}, 4);
  EXPECT_EQ(s[0], 64);
  EXPECT_EQ(s[1], 55);
  EXPECT_NE(std::fmod(s[2], 12.0), 0);
  EXPECT_LT(s[2], 55);
}

TEST(SmoothPopBelowFinalization, CompletionLeavesChordTonesClearOfTheMelody) {
  // F under C major and a top a semitone under the melody.
  for (const Stack& start : {Stack{65, 60, 55}, Stack{75, 67, 60}}) {
    const Stack s = repaired(sp::complete_stacks, 76, start, kC, 0);
    EXPECT_NE(s, start);
    EXPECT_TRUE(sp::stack_covers_chord(s, kC, 76));
    for (const double p : s) {
      EXPECT_TRUE(std::fmod(p, 12.0) == 0 || std::fmod(p, 12.0) == 4 || std::fmod(p, 12.0) == 7) << p;
      EXPECT_FALSE(sp::clashes_with_stack({p, p, p}, 76)) << p;
    }
  }
  // A complete stack clear of the melody stays.
  EXPECT_EQ(repaired(sp::complete_stacks, 72, {64, 60, 55}, kC, 0), (Stack{64, 60, 55}));
  // A complete stack whose bottom doubles the melody's E: middle and bottom
  // exchange their classes (the nearest middle E, then the nearest bottom C
  // within 14 under it).
  EXPECT_EQ(repaired(sp::complete_stacks, 76, {67, 60, 52}, kC, 0), (Stack{67, 64, 60}));
}

TEST(SmoothPopBelowFinalization, AStretchedBassUnderASteadyMelodyIsUndone) {
  // The bass drops an octave under a held C5 and C major.
  auto voices = voices_of({{67, 67}, {64, 64}, {60, 48}});
  const std::vector<Note> mel = voices_of({{72, 72}})[0].notes;
  const std::vector<cm::MetaChordState> states = {{0, "I", {}}};
  const sp::SmoothPop3vBelowFinalizationArgs a = below_args(mel, states);
  const sp::RangeCtx rc = sp::make_range_ctx(a);
  sp::repair_stretched_and_repeated_pairs(voices, a, rc, 2);
  const Stack u = sp::stack_at(voices, 0);
  const Stack w = sp::stack_at(voices, 1);
  EXPECT_FALSE(sp::is_bass_stretch_move(u[0], u[2], w[0], w[2], 72, 72))
      << u[0] << "/" << u[1] << "/" << u[2] << " then " << w[0] << "/" << w[1] << "/" << w[2];
}

// The line search makes each candidate's signature once per run through this
// memo: whatever order the (record, value) lookups come in, each must give
// what the plain call gives, make it once per slot, keep a record's NaN
// (stored stack) slot apart from its indices and throw past the last one.
TEST(SmoothPopBelowFinalization, CandidateMemoGivesThePlainValueOncePerSlot) {
  struct FakeRecord {
    std::vector<int> candidates;
  };
  const std::vector<FakeRecord> records = {{{10, 11, 12}}, {{}}, {{20, 21}}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto plain = [&](std::size_t p, double v) {
    return std::isnan(v) ? "stored " + std::to_string(p) : std::to_string(records[p].candidates[static_cast<std::size_t>(v)]);
  };
  const std::pair<std::size_t, double> lookups[] = {{0, 2}, {2, 0}, {0, nan}, {0, 2}, {1, nan}, {2, 1},
                                                    {0, 0}, {2, 0}, {0, nan}, {1, nan}, {0, 1}, {2, nan}};
  sp::detail::CandidateMemo<std::string> memo;
  std::size_t made = 0;
  for (const auto& lookup : lookups) {
    const std::size_t p = lookup.first;
    const double v = lookup.second;
    const std::string& got = memo.get(records, p, v, [&] {
      ++made;
      return plain(p, v);
    });
    EXPECT_EQ(got, plain(p, v)) << p << " " << v;
  }
  EXPECT_EQ(made, 8u);  // (0,2) (2,0) (0,NaN) (1,NaN) (2,1) (0,0) (0,1) (2,NaN)
  EXPECT_THROW(memo.get(records, 0, 3, [] { return std::string(); }), std::out_of_range);
  EXPECT_THROW(memo.get(records, 1, 0, [] { return std::string(); }), std::out_of_range);
  EXPECT_THROW(memo.get(records, 3, nan, [] { return std::string(); }), std::out_of_range);
}

// The same-chord test of a record and the next one, kept per record: each
// answer must be the plain one however often and in whatever order it is
// asked, worked out once per record, and a record past the last throws.
TEST(SmoothPopBelowFinalization, NextStepMemoGivesThePlainFactOncePerRecord) {
  const std::vector<bool> fact = {true, false, false, true};  // record p against p + 1
  const std::size_t asks[] = {2, 0, 2, 3, 1, 0, 3, 1, 2};
  sp::detail::NextStepMemo memo;
  std::size_t made = 0;
  for (const std::size_t p : asks) {
    EXPECT_EQ(memo.get(fact.size(), p, [&] {
      ++made;
      return static_cast<bool>(fact[p]);
    }),
              fact[p])
        << p;
  }
  EXPECT_EQ(made, 4u);
  EXPECT_THROW(memo.get(fact.size(), 4, [] { return true; }), std::out_of_range);
}

namespace {

// The inputs of both below passes over eight notes under I, IV, V, I.
struct PassInputs {
  Lines lines = {{64, 65, 67, 67, 64, 65, 62, 60}, {60, 60, 62, 64, 60, 57, 59, 55}, {48, 53, 55, 48, 43, 41, 43, 48}};
  std::vector<double> melody = {72, 72, 74, 76, 72, 69, 71, 67};
  std::vector<cm::MetaChordState> states = {{0, "I", {}}, {2, "IV", {}}, {4, "V", {}}, {6, "I", {}}};
  std::optional<std::vector<double>> scale;
  std::optional<std::vector<std::vector<double>>> pcs;
  double tonic = 0;
  double max_below = 84;
  double min_upper = 40;
  double shift = 0;  // of every harmony note's start

  // Both passes, the transition one after the other, as the chain runs them.
  Lines run() const {
    auto voices = voices_of(lines);
    for (auto& v : voices)
      for (auto& n : v.notes) n.start += shift;
    const std::vector<Note> mel = voices_of({melody})[0].notes;
    sp::SmoothPop3vBelowFinalizationArgs a;
    a.tonic = tonic;
    a.chordStates = states;
    a.rangeContext.harmonyMaxBelow = max_below;
    a.preset = "smooth-pop-chords";
    a.placement = "below";
    a.melodyNotes = mel;
    if (scale) a.scalePitchClasses = std::span<const double>(*scale);
    if (pcs) a.chordPitchClassesByPosition = std::span<const std::vector<double>>(*pcs);
    a.harmonyMinPitchBass = 28;
    a.harmonyMinPitchUpper = min_upper;
    sp::run_output_adapter_smooth_pop_3v_below_finalization_passes(voices, 3, a);
    sp::run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(voices, 3, a);
    return pitches(voices);
  }
};

// What a run gives on a thread that has run nothing before.
Lines fresh(const PassInputs& in) {
  Lines out;
  std::thread([&] { out = in.run(); }).join();
  return out;
}

}  // namespace

// A chain calls the below passes again on voices they were given before, and
// a repeated call within one request answers from what the earlier one left:
// whatever input differs, the answer must be a fresh run's, and a repeat
// must count the work the first call counted.
TEST(SmoothPopBelowFinalization, RepeatedCallsAnswerAsFreshOnes) {
  const PassInputs base;
  struct Case {
    const char* name;
    PassInputs in;
  };
  std::vector<Case> cases;
  const auto with = [&](const char* name, auto change) {
    PassInputs in = base;
    change(in);
    cases.push_back({name, std::move(in)});
  };
  with("the harmony notes' starts", [](PassInputs& in) { in.shift = 3; });
  with("a melody pitch", [](PassInputs& in) { in.melody[2] = 79; });
  with("a chord symbol", [](PassInputs& in) { in.states[2].chord = "vi"; });
  with("a chord's start", [](PassInputs& in) { in.states[1].position = 3; });
  with("the tonic", [](PassInputs& in) { in.tonic = 2; });
  with("a scale", [](PassInputs& in) { in.scale = std::vector<double>{0, 2, 3, 5, 7, 8, 10}; });
  with("per-note chords", [](PassInputs& in) {
    in.pcs = std::vector<std::vector<double>>(8, std::vector<double>{9, 0, 4});
  });
  with("the below ceiling", [](PassInputs& in) { in.max_below = 60; });
  with("the upper floor", [](PassInputs& in) { in.min_upper = 55; });

  const Lines first = fresh(base);
  const wc::RequestScope request;
  wc::reset();
  EXPECT_EQ(base.run(), first);
  const wc::Counts once = wc::counts();
  EXPECT_GT(once[5], 0u);
  EXPECT_EQ(base.run(), first);  // the same call again, in the same request
  for (std::size_t k = 0; k < once.size(); ++k) EXPECT_EQ(wc::counts()[k], 2 * once[k]) << "counter " << k;
  for (const Case& c : cases) {
    const Lines want = fresh(c.in);
    EXPECT_NE(want, first) << c.name << ": the change must reach the answer";
    EXPECT_EQ(c.in.run(), want) << c.name;
    EXPECT_EQ(base.run(), first) << "after " << c.name;
  }
}

// A request whose work budget is spent is refused at the end of its chain:
// the below passes then leave the voices as they are, and remember nothing
// a later request could take up.
TEST(SmoothPopBelowFinalization, ASpentBudgetLeavesTheVoicesAlone) {
  const PassInputs in;
  const Lines fresh_answer = fresh(in);
  ASSERT_NE(fresh_answer, in.lines);
  {
    const wc::RequestScope request;
    wc::advance_passes(wc::kRequestBudget + 1);
    EXPECT_EQ(in.run(), in.lines);
  }
  const wc::RequestScope next;
  EXPECT_EQ(in.run(), fresh_answer);
}
