// Three voices below the melody: the final stack cleanup and the transition cleanup.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_search_memo.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"
#include "support/three_voice_support.hpp"

namespace stack = harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup;
namespace transition = harmony_core::engine::output_adapter_basic_triads_3v_below_transition_cleanup;
namespace meta = harmony_core::engine::output_adapter_chord_metadata;
using harmony_core::types::Note;
using three_voice_support::line;
using three_voice_support::pitches;
using three_voice_support::voices_of;

namespace {

const std::vector<double> kCScale = {0, 2, 4, 5, 7, 9, 11};
const std::vector<double> kTriad = {0, 4, 7};
const std::vector<meta::MetaChordState> kTonic{{0.0, "I", std::nullopt}};

double start_of(const Note& n) { return n.start; }
double ceiling_of(std::size_t, std::string_view) { return 84; }

// Every pitch of the voices as its bits, voice by voice: NaN and -0 compare as written.
std::vector<std::uint64_t> pitch_bits(const std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice>& v) {
  std::vector<std::uint64_t> out;
  for (const auto& voice : v)
    for (const Note& n : voice.notes) out.push_back(std::bit_cast<std::uint64_t>(n.pitch));
  return out;
}

// A middle-voice ceiling of 62 from beat `from` on, else 84, read at the
// start of the note the pass last asked about: a ceiling that changes within
// a phrase.
struct BeatCeiling {
  double from = 99;
  double at = 0;
  double start(const Note& n) {
    at = n.start;
    return n.start;
  }
  double ceiling(std::size_t k) const { return k == 1 && at >= from ? 62.0 : 84.0; }
};

TEST(BelowStackCleanup, FaultClasses) {
  using stack::BelowFault;
  struct Case {
    const char* name;
    stack::Stack s;
    double m;
    BelowFault fault;
  };
  const Case cases[] = {
      {"clean stack", {67, 64, 55}, 72, BelowFault::None},
      {"a voice under 40", {67, 60, 36}, 72, BelowFault::Strict},
      {"out of the scale", {67, 61, 52}, 72, BelowFault::Strict},
      {"top within 3 of the melody", {70, 64, 55}, 72, BelowFault::Strict},
      {"major seventh between neighbours", {71, 60, 52}, 76, BelowFault::Strict},
      {"voices crossed", {60, 67, 52}, 72, BelowFault::Strict},
      {"melody class doubled in a complete triad", {67, 64, 60}, 72, BelowFault::Strict},
      {"top 12 under the melody", {62, 55, 52}, 74, BelowFault::Soft},
      {"top 10 under a melody at 96", {86, 81, 76}, 96, BelowFault::Soft},
      {"tritone to the melody", {65, 60, 52}, 71, BelowFault::Soft},
      {"top pair within 2", {67, 65, 57}, 72, BelowFault::Soft},
      {"low middle pair within 3", {55, 52, 50}, 60, BelowFault::Soft},
  };
  for (const Case& c : cases) EXPECT_EQ(stack::classify_below_stack(c.s, c.m, kTriad, kCScale), c.fault) << c.name;
}

struct StackRun {
  std::vector<double> melody{72};
  std::vector<meta::MetaChordState> chords = kTonic;
  std::size_t count = 3;
  std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& lines) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    stack::run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
        voices, count, {0, chords, mel, std::span<const double>(kCScale), start_of, ceiling_of, 36, 40});
    return pitches(voices);
  }
};

TEST(BelowStackCleanup, RepairsFaultsAndKeepsACorrectStack) {
  const StackRun r;
  EXPECT_EQ(r.run({{67}, {64}, {55}}), (std::vector<std::vector<double>>{{67}, {64}, {55}}));
  // Voices crossed: a strict fault takes any cheaper stack.
  const auto out = r.run({{60}, {67}, {52}});
  EXPECT_GT(out[0][0], out[1][0]);
  EXPECT_GT(out[1][0], out[2][0]);
  EXPECT_LT(out[0][0], 72);
  StackRun no_chords;
  no_chords.chords = {};
  EXPECT_EQ(no_chords.run({{60}, {67}, {52}}), (std::vector<std::vector<double>>{{60}, {67}, {52}}));
  StackRun two;
  two.count = 2;
  EXPECT_EQ(two.run({{60}, {67}, {52}}), (std::vector<std::vector<double>>{{60}, {67}, {52}}));
}

// The kept choices stand in for searches with the same inputs, across
// positions and across calls: every position must come out as a pass without
// them leaves it. Each phrase has a stack twice, the second time with one
// input changed that changes the choice, so a choice kept under the first
// inputs must not serve the second; then the same stack comes back with
// nothing changed, and NaN and -0 pitches are held.
TEST(BelowStackCleanup, KeptChoicesMatchFreshSearches) {
  using Voices = std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> melody;
    std::vector<std::vector<double>> lines;
    std::vector<meta::MetaChordState> chords;
    double middle_ceiling_from = 99;  // the middle voice's ceiling is 62 from this position on
    bool choices_differ = true;       // the changed input changes the choice
  };
  const std::vector<meta::MetaChordState> tonic_then_sixth{{0.0, "I", std::nullopt}, {1.0, "vi", std::nullopt},
                                                           {2.0, "I", std::nullopt}};
  const Case cases[] = {
      {"melody", {72, 79, 72}, {{60, 60, 60}, {67, 67, 67}, {52, 52, 52}}, kTonic},
      {"chord", {72, 72, 72}, {{60, 60, 60}, {67, 67, 67}, {52, 52, 52}}, tonic_then_sixth},
      {"stack", {79, 79, 79}, {{67, 73, 67}, {60, 70, 60}, {48, 58, 48}}, kTonic},
      {"middle ceiling", {72, 72, 72}, {{60, 60, 60}, {67, 67, 67}, {52, 52, 52}}, kTonic, 1},
      {"NaN and -0", {72, 72, 72}, {{nan, nan, 0.0}, {67, 67, 67}, {52, 52, 52}}, kTonic, 99, false},
      {"-0 after 0", {72, 72, 72}, {{0.0, -0.0, 0.0}, {67, 67, 67}, {52, 52, 52}}, kTonic, 99, false},
  };
  const auto stack_at = [](const Voices& v, std::size_t i) {
    return stack::Stack{v[0].notes[i].pitch, v[1].notes[i].pitch, v[2].notes[i].pitch};
  };
  stack::BelowStackMemo shared;  // kept across the cases too, as across a run's calls
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mel = line(c.melody);
    BeatCeiling beat{c.middle_ceiling_from};
    const auto start = [&](const Note& n) { return beat.start(n); };
    const auto positional_ceiling = [&](std::size_t k, std::string_view) { return beat.ceiling(k); };
    const auto run = [&](Voices& voices, stack::BelowStackMemo* memo) {
      stack::run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
          voices, 3, {0, c.chords, mel, std::span<const double>(kCScale), start, positional_ceiling, 36, 40, memo});
    };
    Voices kept = voices_of(c.lines);
    Voices fresh = voices_of(c.lines);
    run(kept, &shared);
    run(fresh, nullptr);
    EXPECT_EQ(pitch_bits(kept), pitch_bits(fresh)) << ::testing::PrintToString(pitches(kept));
    if (c.choices_differ) {
      EXPECT_NE(stack_at(fresh, 0), stack_at(fresh, 1)) << "the fixture should change the choice";
    }
    // A second call on the result.
    run(kept, &shared);
    run(fresh, nullptr);
    EXPECT_EQ(pitch_bits(kept), pitch_bits(fresh)) << ::testing::PrintToString(pitches(kept));
  }
}

TEST(BelowStackCleanup, CostPunishesAUnisonThatDropsTheThird) {
  const stack::Stack ref{67, 60, 52};
  const double full = stack::final_stack_cost(ref, ref, 72, kTriad, 0, 7, kCScale);
  EXPECT_GT(stack::final_stack_cost({67, 60, 60}, ref, 72, kTriad, 0, 7, kCScale), full + 2400);
}

TEST(BelowStackCleanup, NoStackScoresUnderTheSophisticationFloorTheSearchSkipsBy) {
  // The search skips stacks on the strength of this floor: a stack scored
  // under it could be skipped although it wins.
  namespace soph = harmony_core::engine::output_adapter_full_chords_sophistication;
  const std::vector<std::vector<double>> chords = {{0, 4, 7}, {9, 0, 4}, {7, 11, 2}, {2, 5, 9, 0}, {0, 3, 6}};
  double lowest = std::numeric_limits<double>::infinity();
  for (const auto& chord : chords)
    for (double m = 60; m < 72; ++m)
      for (double a = 48; a < 60; ++a)
        for (double b = 48; b < 60; ++b)
          for (double c = 48; c < 60; ++c) {
            const stack::Stack s{a, b, c};
            const stack::Stack moved{a, b + 1, c};
            for (const stack::Stack* reference : {&s, &moved}) {
              const double score = soph::score_full_chords_stack_sophistication(
                  {chord[0], chord[2], s, chord, std::span<const double>(*reference), m, false});
              lowest = std::min(lowest, score);
            }
          }
  EXPECT_GE(lowest, stack::kStackSophisticationFloor) << "lowest score seen";
}

TEST(BelowStackCleanup, NoStackCostsLessThanItsTopPairFloor) {
  // The search drops every lowest pitch under a top pair on the strength of
  // this floor: a stack under it could be dropped although it wins. Low
  // melodies bring the larger root reward and the close-gap terms; the scale
  // and chord misses bring the big terms, the off-grid previous stack
  // non-integer motion.
  struct Case {
    const char* name;
    double m;
    std::optional<double> root;
    std::optional<double> fifth;
    stack::Stack previous;
  };
  const Case cases[] = {
      {"middle register", 72, 0, 7, {67, 64, 55}},
      {"low melody, larger root reward", 52, 0, 7, {47, 43, 36}},
      {"melody at 55", 55, 0, 7, {50, 47, 40}},
      {"no root or fifth", 67, std::nullopt, std::nullopt, {62, 59, 52}},
      {"off-grid previous stack", 64, 0, 7, {59.5, 55.25, 47.75}},
  };
  std::size_t near = 0;
  for (const Case& c : cases) {
    for (double a = c.m - 16; a < c.m + 1; a += 1) {
      for (double b = c.m - 26; b < a; b += 1) {
        const double floor = stack::upper_pair_cost_floor(a, b, c.previous, c.m, kTriad, c.root, c.fifth, kCScale);
        for (double d = c.m - 36; d < b; d += 1) {
          const double cost =
              stack::final_stack_cost({a, b, d}, c.previous, c.m, kTriad, c.root, c.fifth, kCScale);
          EXPECT_GE(cost, floor) << c.name << ": " << a << " " << b << " " << d;
          near += cost - floor < 60 ? 1 : 0;
        }
      }
    }
  }
  // The floor is close enough somewhere to rule stacks out.
  EXPECT_GT(near, 0U);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(stack::upper_pair_cost_floor(nan, 60, {67, 64, 55}, 72, kTriad, 0, 7, kCScale)));
  EXPECT_TRUE(std::isnan(stack::upper_pair_cost_floor(67, 60, {67, nan, 55}, 72, kTriad, 0, 7, kCScale)));
}

// Candidate lists of the stack searches, top, middle and lowest voice: one
// with a NaN pitch in each, one with pitches between the keys (sharing no
// class with the keys, while those an octave apart share theirs).
using Lists = std::array<std::vector<double>, 3>;
const Lists kWithNaN{{{67, std::nan(""), 64, 60}, {60, std::nan(""), 55, 57}, {48, 43, std::nan(""), 52}}};
const Lists kOffKeys{{{67.5, 67, 64, 60, 55.5}, {60, 55.5, 55, 52, 48}, {48, 43.5, 43, 40, 36}}};

TEST(BelowStackCleanup, StackSearchMatchesEveryStackPriced) {
  // The search, with its floors and its costs of classes worked out once per
  // triple, against every stack priced by final_stack_cost: the same stack
  // (the first within 1e-6 of the cheapest, else the current one) and the
  // same costs bit for bit. Repeated pitches and classes, pitches between the
  // keys, a NaN pitch, a four-class chord and no scale.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Lists lists;
    stack::Stack current;
    double m;
    std::vector<double> pcs;
    std::optional<double> root;
    std::optional<double> fifth;
    std::vector<double> scale;
  };
  const Lists wide{{{67, 64, 60, 69, 65, 62, 71, 59, 67}, {64, 60, 55, 57, 62, 52, 59, 55}, {48, 43, 52, 55, 40, 45, 50, 36}}};
  const Case cases[] = {
      {"triad in the scale", wide, {66, 61, 50}, 72, kTriad, 0, 7, kCScale},
      {"low melody", wide, {59, 52, 43}, 62, kTriad, 0, 7, kCScale},
      {"four classes, no scale", wide, {65, 62, 50}, 72, {2, 5, 9, 0}, 2, 9, {}},
      {"between the keys", kOffKeys, {64.5, 55, 43}, 72, kTriad, 0, 7, {}},
      {"NaN pitches", kWithNaN, {67, 60, 48}, 72, kTriad, 0, 7, kCScale},
      {"NaN current", wide, {nan, 60, 48}, 72, kTriad, std::nullopt, std::nullopt, kCScale},
  };
  std::size_t moved = 0;
  for (const Case& c : cases) {
    stack::Stack best = c.current;
    const double current_cost = stack::final_stack_cost(c.current, c.current, c.m, c.pcs, c.root, c.fifth, c.scale);
    double best_cost = current_cost;
    for (const double a : c.lists[0])
      for (const double b : c.lists[1])
        for (const double d : c.lists[2]) {
          if (!(a < c.m && b < c.m && b < a && d < c.m && d < b)) continue;
          const double cost = stack::final_stack_cost({a, b, d}, c.current, c.m, c.pcs, c.root, c.fifth, c.scale);
          if (best_cost > cost + 1e-6) {
            best = {a, b, d};
            best_cost = cost;
          }
        }
    const auto choice = stack::cheapest_below_stack(c.lists, c.current, c.m, c.pcs, c.root, c.fifth, c.scale);
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    EXPECT_EQ(bits(choice.current_cost), bits(current_cost)) << c.name;
    EXPECT_EQ(bits(choice.cost), bits(best_cost)) << c.name;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(bits(choice.best[k]), bits(best[k])) << c.name << " voice " << k;
    moved += choice.best == c.current ? 0U : 1U;
  }
  EXPECT_GT(moved, 3U);
}

struct TransitionRun {
  std::string preset = "basic-triads";
  std::string placement = "below";
  std::vector<double> melody{72, 74, 76};
  std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& lines) const {
    auto voices = voices_of(lines);
    const auto mel = line(melody);
    transition::run_output_adapter_basic_triads_3v_below_transition_cleanup_pass(
        voices, 3, {0, kTonic, start_of, ceiling_of, preset, placement, mel, std::span<const double>(kCScale), 36, 40});
    return pitches(voices);
  }
};

TEST(BelowTransitionCleanup, GateAndTheClosingClamp) {
  // The top voice on the melody, two voices sharing a pitch: the clamp puts
  // each one under the voice above, even when no line is re-chosen.
  TransitionRun r;
  r.melody = {72};
  EXPECT_EQ(r.run({{72}, {60}, {60}}), (std::vector<std::vector<double>>{{71}, {60}, {59}}));
  EXPECT_EQ(r.run({{55}, {64}, {60}}), (std::vector<std::vector<double>>{{64}, {60}, {55}}));
  for (const auto& [preset, placement] : {std::pair{"four-part-satb", "below"}, std::pair{"basic-triads", "both"}}) {
    TransitionRun off;
    off.preset = preset;
    off.placement = placement;
    off.melody = {72};
    EXPECT_EQ(off.run({{72}, {60}, {60}}), (std::vector<std::vector<double>>{{72}, {60}, {60}})) << preset;
  }
}

// A position takes the ranked stacks of an earlier one with the same
// inputs: the line chosen must be the one a search at every position
// chooses. Each phrase leaps an octave, so the line is re-chosen from the
// ranked stacks, and repeats a stack with one input changed: the stack
// before it, the beat (1 and 3 are strong), the chord, the melody or the
// middle voice's ceiling; the first position has no stack before it.
TEST(BelowTransitionCleanup, KeptSearchesChooseTheLineFreshSearchesChoose) {
  using Voices = std::vector<harmony_core::engine::output_adapter_types::OutputHarmonyVoice>;
  struct Case {
    const char* name;
    std::vector<double> melody;
    std::vector<std::vector<double>> lines;
    std::vector<meta::MetaChordState> chords;
    double length = 1;           // of every note, in beats
    double low_ceiling_from = 99;  // the middle voice's ceiling is 62 from this beat on
  };
  const std::vector<meta::MetaChordState> changing{{0.0, "I", std::nullopt}, {2.0, "IV", std::nullopt},
                                                   {3.0, "I", std::nullopt}, {4.0, "V", std::nullopt}};
  const std::vector<std::vector<double>> repeats{{67, 79, 67, 67, 79, 67}, {64, 76, 64, 64, 76, 64},
                                                 {60, 72, 60, 60, 72, 60}};
  const std::vector<double> flat(6, 84);
  const Case cases[] = {
      {"stack before and beat", flat, repeats, kTonic},
      {"half-beat notes", flat, repeats, kTonic, 0.5},
      {"chord", flat, repeats, changing},
      {"melody", {84, 84, 84, 86, 84, 84}, repeats, kTonic},
      {"ceiling", flat, repeats, kTonic, 1, 3},
      {"first stack again at once", flat, {{67, 67, 79, 67}, {64, 64, 76, 64}, {60, 60, 72, 60}}, kTonic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mel = line(c.melody, c.length);
    BeatCeiling beat{c.low_ceiling_from};
    const auto start = [&](const Note& n) { return beat.start(n); };
    const auto ceiling = [&](std::size_t k, std::string_view) { return beat.ceiling(k); };
    const auto run = [&](bool keep) {
      Voices voices = voices_of(c.lines, c.length);
      transition::BasicTriads3vBelowTransitionCleanupArgs args{
          0, c.chords, start, ceiling, "basic-triads", "below", mel, std::span<const double>(kCScale), 36, 40};
      args.keepSearches = keep;
      transition::run_output_adapter_basic_triads_3v_below_transition_cleanup_pass(voices, 3, args);
      return voices;
    };
    const Voices kept = run(true);
    EXPECT_EQ(pitch_bits(kept), pitch_bits(run(false))) << ::testing::PrintToString(pitches(kept));
  }
}

// A position's ranked stacks are kept by its search inputs: a position that
// ranks differently from another must never find the other's stacks under
// its own inputs. Each case changes one thing the search reads, and each
// change does alter the ranking here.
TEST(BelowTransitionCleanup, EveryInputThatChangesTheRankingChangesTheKey) {
  const meta::ChordInfoAtTimeOrIndex tonic{{0, 4, 7}, 0, 4, 7, "major"};
  transition::TransitionPosition base;
  base.current = {67, 64, 55};
  base.previous = transition::Stack{64, 60, 48};
  base.m = 72;
  base.t = 1;
  base.chord = tonic;
  base.floors = {40, 40, 36};
  base.ceilings = {84, 84, 84};
  using Change = void (*)(transition::TransitionPosition&, std::vector<double>&);
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"stack", [](transition::TransitionPosition& p, std::vector<double>&) { p.current = {64, 60, 55}; }},
      {"stack before", [](transition::TransitionPosition& p, std::vector<double>&) { p.previous = transition::Stack{57, 53, 45}; }},
      {"no stack before", [](transition::TransitionPosition& p, std::vector<double>&) { p.previous.reset(); }},
      {"strong beat", [](transition::TransitionPosition& p, std::vector<double>&) { p.t = 2; }},
      {"melody", [](transition::TransitionPosition& p, std::vector<double>&) { p.m = 74; }},
      {"top floor", [](transition::TransitionPosition& p, std::vector<double>&) { p.floors[0] = 66; }},
      {"middle floor", [](transition::TransitionPosition& p, std::vector<double>&) { p.floors[1] = 63; }},
      {"bass floor", [](transition::TransitionPosition& p, std::vector<double>&) { p.floors[2] = 52; }},
      {"top ceiling", [](transition::TransitionPosition& p, std::vector<double>&) { p.ceilings[0] = 65; }},
      {"middle ceiling", [](transition::TransitionPosition& p, std::vector<double>&) { p.ceilings[1] = 62; }},
      {"bass ceiling", [](transition::TransitionPosition& p, std::vector<double>&) { p.ceilings[2] = 50; }},
      {"chord classes", [](transition::TransitionPosition& p, std::vector<double>&) { p.chord.pcs = {5, 9, 0}; }},
      {"root", [](transition::TransitionPosition& p, std::vector<double>&) { p.chord.rootPc = 4; }},
      {"no root", [](transition::TransitionPosition& p, std::vector<double>&) { p.chord.rootPc.reset(); }},
      {"fifth", [](transition::TransitionPosition& p, std::vector<double>&) { p.chord.fifthPc = 4; }},
      {"scale", [](transition::TransitionPosition&, std::vector<double>& scale) { scale = {0, 2, 4, 6, 7, 9, 11}; }},
  };
  std::vector<std::pair<transition::Stack, double>> room;
  const auto bits = [](const transition::RankedStacks& r) {
    std::vector<std::uint64_t> out;
    for (const auto& s : r.candidates)
      for (const double x : s) out.push_back(std::bit_cast<std::uint64_t>(x));
    for (const double c : r.costs) out.push_back(std::bit_cast<std::uint64_t>(c));
    return out;
  };
  const transition::RankedStacks base_ranked = transition::rank_transition_stacks(base, kCScale, room);
  ASSERT_FALSE(base_ranked.candidates.empty());
  harmony_core::engine::output_adapter_search_memo::SearchMemo<transition::RankedStacks> memo;
  std::vector<double> inputs;
  transition::transition_search_inputs(base, kCScale, inputs);
  memo.keep(inputs, base_ranked);
  // A position with equal inputs finds them, whatever the time of its beat.
  transition::TransitionPosition later = base;
  later.t = 5;
  transition::transition_search_inputs(later, kCScale, inputs);
  ASSERT_NE(memo.find(inputs), nullptr);
  EXPECT_EQ(bits(*memo.find(inputs)), bits(transition::rank_transition_stacks(later, kCScale, room)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transition::TransitionPosition p = base;
    std::vector<double> scale = kCScale;
    c.change(p, scale);
    const transition::RankedStacks fresh = transition::rank_transition_stacks(p, scale, room);
    EXPECT_NE(bits(fresh), bits(base_ranked)) << "the change leaves the ranking as it was";
    transition::transition_search_inputs(p, scale, inputs);
    const transition::RankedStacks* kept = memo.find(inputs);
    if (kept) {
      EXPECT_EQ(bits(*kept), bits(fresh));
    }
  }
}

TEST(BelowTransitionCleanup, OctaveLeapsAreSmoothedOverTheLine) {
  TransitionRun r;
  const auto out = r.run({{67, 79, 67}, {64, 76, 64}, {60, 72, 60}});
  for (std::size_t j = 1; j < 3; ++j)
    for (std::size_t v = 0; v < 3; ++v) EXPECT_LT(std::abs(out[v][j] - out[v][j - 1]), 12) << v << " at " << j;
}

TEST(BelowTransitionCleanup, RootInTheBassEarnsMoreOnStrongBeats) {
  const meta::ChordInfoAtTimeOrIndex chord{{0, 4, 7}, 0, 4, 7, "major"};
  const transition::Stack s{67, 64, 48};
  const double strong = transition::transition_stack_cost(s, s, 72, 2.0, chord, kCScale);
  const double weak = transition::transition_stack_cost(s, s, 72, 1.0, chord, kCScale);
  EXPECT_DOUBLE_EQ(weak - strong, 48 - 26);
  EXPECT_TRUE(std::isinf(transition::transition_stack_cost({64, 67, 48}, s, 72, 0, chord, kCScale)));
  EXPECT_DOUBLE_EQ(transition::transition_motion(9), 0.85 * 9);
  EXPECT_DOUBLE_EQ(transition::transition_motion(10), 0.85 * 10 + 244);
  EXPECT_DOUBLE_EQ(transition::transition_motion(12), 0.85 * 12 + 1385);
}

TEST(BelowTransitionCleanup, ASkippedStackCostsMoreThanItsBound) {
  // Every stack either keeps its cost or, given +inf, costs more than the
  // bound: skipping it can never drop a stack that would have been kept.
  // Weak and strong beats, since the last term takes off 26 or 48.
  const meta::ChordInfoAtTimeOrIndex chord{{0, 4, 7}, 0, 4, 7, "major"};
  const transition::Stack previous{67, 64, 48};
  std::size_t skipped = 0;
  std::size_t kept = 0;
  for (const double time : {1.0, 2.0}) {
    for (const double bound : {0.0, 40.0, 300.0, 2500.0}) {
      for (double a = 58; a < 72; a += 1) {
        for (double b = 50; b < a; b += 1) {
          for (double c = 38; c < b; c += 2) {
            const transition::Stack s{a, b, c};
            const double full = transition::transition_stack_cost(s, previous, 72, time, chord, kCScale);
            const double bounded = transition::transition_stack_cost(s, previous, 72, time, chord, kCScale, bound);
            if (std::isinf(bounded) && !std::isinf(full)) {
              ++skipped;
              EXPECT_GT(full, bound) << a << " " << b << " " << c << " under " << bound << " at " << time;
            } else {
              ++kept;
              EXPECT_EQ(bounded, full) << a << " " << b << " " << c << " under " << bound << " at " << time;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(skipped, 0U);
  EXPECT_GT(kept, 0U);
}

// A stack's transition cost worked out term by term from scratch, in the
// order the pass adds its terms, for comparing bit for bit.
double transition_cost_from_scratch(const transition::Stack& c, const transition::Stack& p, double m, double time,
                                    const meta::ChordInfoAtTimeOrIndex& chord, std::span<const double> scale) {
  namespace pa = harmony_core::engine::pitch_arithmetic;
  if (!(c[0] > c[1] && c[1] > c[2] && c[0] < m && c[1] < m && c[2] < m)) return std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> targets = {{4, 5, 7, 8, 9, 12}, {7, 8, 9, 10, 12, 15}, {12, 15, 17, 19, 24}};
  const double motion[] = {1, 0.95, 0.8}, fit[] = {16, 12, 8}, near[] = {4, 6, 9}, harsh[] = {1800, 1300, 300},
               second[] = {320, 160, 160}, near_cost[] = {1600, 520, 260}, non_chord[] = {60, 54, 48};
  const auto rem = [](double x) { return harmony_core::jsmath::js_rem12(x); };
  const auto st = [](double r) { return r == 1 || r == 6 || r == 11; };
  const auto sec = [](double r) { return r == 1 || r == 2 || r == 10 || r == 11; };
  double clash[3] = {0, 0, 0};
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = m - c[k];
    if (d <= 8 && st(rem(d))) clash[k] += harsh[k];
    if (d <= 6 && sec(rem(d))) clash[k] += second[k];
  }
  const double gaps[] = {4, 5, 7, 8, 9, 12};
  const double g01 = c[0] - c[1], g12 = c[1] - c[2];
  double v = motion[0] * std::fabs(c[0] - p[0]) + motion[1] * std::fabs(c[1] - p[1]) + motion[2] * std::fabs(c[2] - p[2]);
  v += fit[0] * pa::nearest_distance(m - c[0], targets[0]) + fit[1] * pa::nearest_distance(m - c[1], targets[1]) +
       fit[2] * pa::nearest_distance(m - c[2], targets[2]) + 14 * pa::nearest_distance(g01, gaps) +
       14 * pa::nearest_distance(g12, gaps);
  for (std::size_t k = 0; k < 3; ++k)
    if (m - c[k] < near[k]) v += near_cost[k];
  v += clash[0] + clash[1] + clash[2];
  std::vector<double> classes;
  bool outside_scale = false;
  for (const double x : c) {
    pa::add_unique(classes, pa::pitch_class(x));
    outside_scale = outside_scale || (!scale.empty() && !pa::contains(scale, pa::pitch_class(x)));
  }
  if (outside_scale) v += 2000;
  std::size_t covered = 0;
  for (const double q : chord.pcs) covered += pa::contains(classes, q) ? 1U : 0U;
  if (chord.pcs.empty()) v += 1080;
  else if (covered < 3) v += 360 * (3 - static_cast<double>(covered));
  if (classes.size() < 3) v += 420 * (3 - static_cast<double>(classes.size()));
  for (std::size_t k = 0; k < 3; ++k)
    if (!pa::contains(chord.pcs, pa::pitch_class(c[k]))) v += non_chord[k];
  if (g01 <= 8 && st(rem(g01))) v += 860;
  if (g01 <= 6 && sec(rem(g01))) v += 220;
  if (g12 <= 8 && st(rem(g12))) v += 980;
  if (g12 <= 6 && sec(rem(g12))) v += 260;
  if (g01 <= 3 && std::max(c[0], c[1]) <= 62) v += 2400;
  if (g12 <= 3 && std::max(c[1], c[2]) <= 62) v += 2400;
  if (g01 > 3 && g01 <= 4 && std::max(c[0], c[1]) <= 62) v += 460;
  if (g12 > 3 && g12 <= 4 && std::max(c[1], c[2]) <= 62) v += 520;
  const double b = time - 4 * std::trunc(time / 4);
  const bool strong = b == 0 || b == 2;
  const double bass = pa::pitch_class(c[2]);
  if (chord.rootPc && bass == pa::pitch_class(*chord.rootPc)) v -= strong ? 48 : 26;
  else if (chord.fifthPc && bass == pa::pitch_class(*chord.fifthPc)) v -= strong ? 24 : 12;
  else v += 24;
  return v;
}

TEST(BelowTransitionCleanup, StackCostMatchesItsTermsBitForBit) {
  // Low stacks bring the close-gap terms, stacks near the melody the harsh
  // ones; the off-grid previous stack makes the sums non-integer, so a term
  // added out of turn shows in the last bit. Chords with and without a
  // fifth, with no classes, and no scale.
  const std::vector<double> no_scale;
  const meta::ChordInfoAtTimeOrIndex chords[] = {
      {{0, 4, 7}, 0, 4, 7, "major"}, {{2, 5, 9}, 2, 5, std::nullopt, "minor"}, {{}, std::nullopt, std::nullopt, std::nullopt, ""}};
  const transition::Stack previous_stacks[] = {{67, 64, 48}, {57.3, 52.7, 45.1}};
  for (const auto& chord : chords)
    for (const auto& previous : previous_stacks)
      for (const double m : {72.0, 60.0})
        for (const double time : {2.0, 3.0})
          for (const auto* scale : {&kCScale, &no_scale})
            for (double a = m - 13; a < m; a += 1)
              for (double b = m - 20; b < a; b += 1)
                for (double c = m - 30; c < b; c += 2) {
                  const transition::Stack s{a, b, c};
                  const double got = transition::transition_stack_cost(s, previous, m, time, chord, *scale);
                  const double want = transition_cost_from_scratch(s, previous, m, time, chord, *scale);
                  ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                      << a << " " << b << " " << c << " below " << m << " at " << time;
                }
}

TEST(BelowTransitionCleanup, ATopPairOverItsFloorHasNoStackScored) {
  // The search drops every lowest pitch under a top pair whose floor less 48
  // is above the bound: each of those stacks must get +inf under it. The
  // off-grid previous stack brings non-integer motion, the low melody the
  // near and harsh terms.
  const meta::ChordInfoAtTimeOrIndex chord{{0, 4, 7}, 0, 4, 7, "major"};
  const transition::Stack previous_stacks[] = {{67, 64, 48}, {61.5, 57.25, 44.75}};
  std::size_t dropped = 0;
  for (const double m : {72.0, 58.0}) {
    for (const transition::Stack& previous : previous_stacks) {
      for (const double bound : {0.0, 40.0, 300.0, 2500.0}) {
        for (double a = m - 14; a < m; a += 1) {
          for (double b = m - 22; b < a; b += 1) {
            const double floor = transition::transition_upper_pair_floor(a, b, previous, m, chord, kCScale);
            if (!(floor - 48 > bound)) continue;
            ++dropped;
            for (double c = m - 34; c < b; c += 1)
              EXPECT_TRUE(std::isinf(transition::transition_stack_cost({a, b, c}, previous, m, 1, chord, kCScale, bound)))
                  << a << " " << b << " " << c << " under " << bound << " below " << m;
          }
        }
      }
    }
  }
  EXPECT_GT(dropped, 0U);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(transition::transition_upper_pair_floor(nan, 60, {67, 64, 48}, 72, chord, kCScale)));
}


TEST(BelowTransitionCleanup, CheapestStacksMatchTheFullRanking) {
  // The kept stacks and their costs, which the line search takes as its node
  // costs, against every stack priced with no bound and ranked by a stable
  // sort: the same stacks in the same order, each cost bit for bit. Lists
  // with repeats give equal costs, a NaN pitch or NaN current stack costs
  // that never count, an off-grid current stack non-integer sums.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const meta::ChordInfoAtTimeOrIndex triad{{0, 4, 7}, 0, 4, 7, "major"};
  const meta::ChordInfoAtTimeOrIndex bare{{2, 5, 9}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    Lists lists;
    transition::Stack current;
    double m;
    double time;
    const meta::ChordInfoAtTimeOrIndex* chord;
    std::vector<double> scale;
    std::size_t keep;
  };
  const Lists wide{{{67, 64, 60, 69, 65, 62, 71, 59}, {64, 60, 55, 57, 62, 52, 59}, {48, 43, 52, 55, 40, 45, 50}}};
  const Lists repeated{{{67, 67, 64, 64, 60}, {60, 60, 55, 55, 57}, {48, 48, 43, 52}}};
  const Lists crowded{{{61, 60, 59, 58}, {60, 59, 58, 57, 56}, {59, 58, 57, 55, 54, 53}}};
  // A chord naming a class twice covers it twice.
  const meta::ChordInfoAtTimeOrIndex doubled{{0, 4, 7, 4}, 0, 4, 7, "major"};
  const Case cases[] = {
      {"ordered on a strong beat", wide, {67, 64, 48}, 72, 2, &triad, kCScale, 26},
      {"off-grid current on a weak beat", wide, {66.5, 61.25, 47.75}, 72, 1, &triad, kCScale, 26},
      {"no scale, chord without named tones", wide, {65, 62, 50}, 72, 3, &bare, {}, 26},
      {"repeats tie", repeated, {67, 60, 48}, 72, 0, &triad, kCScale, 26},
      {"repeats tie, few kept", repeated, {64, 55, 43}, 72, 0, &triad, kCScale, 3},
      {"NaN pitches", kWithNaN, {67, 60, 48}, 72, 2, &triad, kCScale, 26},
      {"NaN current", wide, {nan, 60, 48}, 72, 2, &triad, kCScale, 26},
      {"crowded near the melody", crowded, {61, 58, 55}, 62, 1, &triad, kCScale, 5},
      {"nothing kept", wide, {67, 64, 48}, 72, 2, &triad, kCScale, 0},
      {"classes between the keys, a chord class named twice", kOffKeys, {64, 55, 43}, 72, 2, &doubled, {}, 26},
  };
  std::vector<std::pair<transition::Stack, double>> room;
  for (const Case& c : cases) {
    std::vector<std::pair<transition::Stack, double>> full;
    for (const double a : c.lists[0])
      for (const double b : c.lists[1])
        for (const double d : c.lists[2]) {
          const transition::Stack s{a, b, d};
          const double cost = transition::transition_stack_cost(s, c.current, c.m, c.time, *c.chord, c.scale);
          if (std::isfinite(cost)) full.push_back({s, cost});
        }
    std::stable_sort(full.begin(), full.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    if (full.size() > c.keep) full.resize(c.keep);
    const auto kept =
        transition::cheapest_transition_stacks(c.lists, c.current, c.m, c.time, *c.chord, c.scale, c.keep, room);
    ASSERT_EQ(kept.size(), full.size()) << c.name;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].first, full[i].first) << c.name << " at " << i;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(kept[i].second), std::bit_cast<std::uint64_t>(full[i].second))
          << c.name << " at " << i;
    }
  }
}

}  // namespace


namespace {

TEST(BelowStackCleanup, FinalStackCostTermsByTheirTable) {
  // C major (root C, fifth G) and the stack sophistication taken off, so
  // each row is the sum of the terms it names: chord coverage (A), each
  // voice (B, B0 to B2), each pair (C), spacing (D) and corrections (E).
  namespace soph = harmony_core::engine::output_adapter_full_chords_sophistication;
  struct Case {
    stack::Stack c, p;
    double m;
    bool scale;
    double terms;
  };
  const Case cases[] = {
      {{67, 64, 52}, {67, 64, 52}, 72, false, 260},  // A.distinct
      {{67, 60, 52}, {67, 60, 52}, 72, false, 320},  // A.double
      {{57, 52, 39}, {57, 52, 39}, 60, false, 1260},  // A.missing, B.nct
      {{67, 59, 52}, {68, 61, 51}, 72, false, 425.2},  // B.motion, B.nct
      {{72, 67, 64}, {72, 67, 64}, 72, false, 2970},  // A.double, B.notbelow, B0.close
      {{67, 63, 52}, {67, 63, 52}, 72, true, 1320},  // B.nct, B.scale
      {{60, 55, 52}, {60, 55, 52}, 72, false, 686},  // A.double, B0.far, B1.far, D.g12low58
      {{83, 79, 76}, {83, 79, 76}, 96, false, 884},  // B.nct, B0.farhigh, B1.far
      {{71, 67, 64}, {71, 67, 64}, 72, false, 2470},  // B.nct, B0.close, B0.semi
      {{66, 57, 52}, {66, 57, 52}, 72, false, 2120},  // A.missing, B.nct, B0.tritone
      {{70, 67, 64}, {70, 67, 64}, 72, false, 1870},  // B.nct, B0.close, B0.whole, C.tritone
      {{72, 71, 58}, {72, 71, 58}, 72, false, 5850},  // A.missing, B.nct, B.notbelow, B0.close, B1.semi, C.semi, D.g01close
      {{69, 66, 53}, {69, 66, 53}, 72, false, 2980},  // A.missing, B.nct, B1.tritone
      {{72, 70, 57}, {72, 70, 57}, 72, false, 5140},  // A.missing, B.nct, B.notbelow, B0.close, B1.whole, C.whole, D.g01close
      {{48, 40, 27}, {48, 40, 27}, 55, false, 452},  // B.nct, B2.far, E.g01
      {{64, 59, 55}, {64, 59, 55}, 72, false, 404},  // B.nct, B2.fifth
      {{48, 39, 31}, {48, 39, 31}, 52, false, 348},  // B.nct, B2.fifthlow, E.g01, E.g12
      {{48, 43, 40}, {48, 43, 40}, 50, false, 1946},  // B0.close, B0.whole, B2.lowclose, B2.nobase, D.g12low54, D.m52g12, E.g01
      {{67, 64, 60}, {67, 64, 60}, 72, false, 292},  // A.double, B2.root
      {{48, 43, 36}, {48, 43, 36}, 52, false, 170},  // A.distinct, B2.rootlow, E.g01, E.g12
      {{49, 49, 49}, {49, 49, 49}, 50, false, 16572},  // A.distinct, A.missing, B.nct, B0.close, B0.semi, B1.semi, B2.lowclose, B2.nobase, B2.semi, C.order, C.unison, D.g01close, D.g01four, D.g01low54, D.g12low54, D.m52g01, D.m52g12, E.same01, E.same12
      {{55, 50, 49}, {55, 50, 49}, 55, false, 5930},  // A.missing, B.nct, B.notbelow, B0.close, B2.tritone, C.semi, C.tritone, D.g12low54, D.g12second
      {{50, 49, 48}, {50, 49, 48}, 50, false, 9136},  // A.missing, B.nct, B.notbelow, B0.close, B1.semi, B2.lowclose, B2.rootlow, B2.whole, C.semi, C.whole, D.g01close, D.g01four, D.g01low54, D.g01second, D.g12low54, D.g12second, D.m52g01, D.m52g12
      {{55, 52, 39}, {55, 52, 39}, 60, false, 880},  // B.nct, D.g01four, D.g01low60
  };
  const std::vector<double> none;
  for (const Case& k : cases) {
    const double cost = stack::final_stack_cost(k.c, k.p, k.m, kTriad, 0, 7, k.scale ? kCScale : none);
    const double sophistication = soph::score_full_chords_stack_sophistication(
        {0.0, 7.0, k.c, kTriad, std::span<const double>(k.p), k.m, false});
    EXPECT_NEAR(cost - sophistication, k.terms, 1e-9) << k.c[0] << " " << k.c[1] << " " << k.c[2] << " under " << k.m;
  }
}

}  // namespace
