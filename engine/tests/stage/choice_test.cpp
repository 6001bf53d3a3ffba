#include "stage/choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "stage/census.hpp"
#include "song/onsets.hpp"
#include "stage/rules.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

namespace {

Scope scope() {
  Scope s;
  s.voice_count = 2;
  return s;
}

// Two parts below the tune moving in parallel fifths into onset 1.
struct Fixture {
  vm::Song song = stage_test::song(tune({76, 79, 81}), std::vector<vm::PlannedChord>(3, chord({0, 4, 7}, 0)));
  std::vector<vm::Part> parts = {part({67, 69, 72}), part({60, 62, 64})};
  Scope sc = scope();
  vls::faults::Faults current = vls::faults::faults_search(song.view(), parts, sc, 0, 2);
};

}  // namespace

TEST(StageChoice, TakesTheLowestScoreAndKeepsTheEarliestOfEquals) {
  Fixture f;
  ASSERT_GT(f.current.parallels, 0u);
  const std::vector<search::Moves> none;
  EXPECT_FALSE(search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, none, false));
  // 64 for 62 at onset 1 breaks the fifths; 65 does too, one semitone further.
  const std::vector<search::Moves> fixes = {{{1, 1, 65}}, {{1, 1, 64}}, {{1, 1, 64}}};
  const auto best = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, fixes, false);
  ASSERT_TRUE(best);
  EXPECT_LT(best->score, f.current.rule_score(f.sc));
  const auto again = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current,
                                                 std::vector<search::Moves>{{{1, 1, 64}}, {{1, 1, 64}}}, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->moves, (search::Moves{{1, 1, 64}}));
  EXPECT_EQ(again->motion, 2);
  // The parts are left as they were.
  EXPECT_EQ(f.parts[1][1].pitch, 62);
}

TEST(StageChoice, EqualScoresAreRefused) {
  Fixture f;
  // Moves that leave the score where it is.
  const std::vector<search::Moves> same = {{{0, 0, 67}}, {{1, 2, 64}}};
  EXPECT_FALSE(search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, same, false));
}

TEST(StageChoice, FreezesOfTheRunRefuse) {
  Fixture f;
  vls::rules::RunRules rules;
  // The input had part 0 above part 1: a fix that crosses them is refused.
  rules.freezes.cross = search::CrossFreeze::build(search::onset_times(f.song.tune), f.parts);
  vm::SongView view = f.song.view();
  view.rules = &rules;
  const std::vector<search::Moves> crossing = {{{1, 1, 71}}};
  EXPECT_FALSE(search::best_candidate_with(view, f.parts, f.sc, 0, 2, f.current, crossing, false));
  const std::vector<search::Moves> plain = {{{1, 1, 64}}};
  EXPECT_TRUE(search::best_candidate_with(view, f.parts, f.sc, 0, 2, f.current, plain, false));
}

TEST(StageChoice, GradeDecidesOnlyFullTies) {
  vls::faults::Faults a;
  vls::faults::Faults b;
  const Scope s = scope();
  EXPECT_TRUE(search::grade_decides_tie(a, b, s));
  b.parallels = 1;
  EXPECT_FALSE(search::grade_decides_tie(a, b, s));
  a.parallels = 1;
  a.leapSizeGrade = 3;  // not a line
  EXPECT_TRUE(search::grade_decides_tie(a, b, s));
  // Records apart in one counter, under several presets' scopes: a tie is
  // full exactly when every line of the scope, read by its name, is equal.
  using Counters = std::array<std::uint64_t, vls::faults::kCounters>;
  Fixture f;
  std::size_t full = 0, apart = 0;
  for (const char* preset : {"basic-triads", "four-part-satb", "close-harmony", "counterpoint"}) {
    const Scope sc = Scope::for_request(f.song, preset, "below", stage_test::bare_stage());
    for (std::size_t c = 0; c < vls::faults::kCounters; ++c) {
      Counters raised = std::bit_cast<Counters>(a);
      raised[c] += 2;
      const auto other = std::bit_cast<vls::faults::Faults>(raised);
      bool same = true;
      for (const std::string_view line : vls::faults::applicable_lines(sc)) same = same && a.get(line) == other.get(line);
      EXPECT_EQ(search::grade_decides_tie(a, other, sc), same) << preset << " counter " << c;
      (same ? full : apart) += 1;
    }
  }
  EXPECT_GT(full, 0u);
  EXPECT_GT(apart, 0u);
}

// A candidate whose key (its moves in note order) was judged before takes
// that verdict: repeats in another move order never win over the first, and
// a NaN pitch never finds an earlier key.
TEST(StageChoice, RepeatedKeysKeepTheFirstVerdict) {
  Fixture f;
  std::vector<search::Moves> distinct;
  for (double top : {64.0, 65.0, 67.0, 69.0, 71.0, 72.0}) {
    for (double low : {55.0, 57.0, 59.0, 60.0, 62.0, 64.0, 65.0}) distinct.push_back({{0, 1, top}, {1, 1, low}});
  }
  // Each candidate judged alone: the list's choice has the lowest score.
  std::optional<std::uint64_t> lowest;
  for (const search::Moves& c : distinct) {
    const std::vector<search::Moves> alone = {c};
    if (const auto one = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, alone, false))
      lowest = std::min(lowest.value_or(one->score), one->score);
  }
  ASSERT_TRUE(lowest);
  const auto first = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, distinct, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->score, *lowest);
  std::vector<search::Moves> repeated = distinct;
  for (const search::Moves& c : distinct) repeated.push_back({c[1], c[0]});
  repeated.push_back({{1, 1, std::numeric_limits<double>::quiet_NaN()}, {0, 1, 69}});
  repeated.push_back({{0, 1, 69}, {1, 1, std::numeric_limits<double>::quiet_NaN()}});
  const auto again = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, repeated, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->moves, first->moves);
  EXPECT_EQ(again->score, first->score);
  // Reversed, the list's repeats come first and win alike.
  std::vector<search::Moves> reversed(repeated.rbegin(), repeated.rend());
  const auto back = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, reversed, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->score, first->score);
  // A fix moving a note twice has no key and is judged as it comes.
  const std::vector<search::Moves> twice = {{{1, 1, 60}, {1, 1, 64}}, {{1, 1, 64}}};
  const auto moved_twice = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, twice, false);
  ASSERT_TRUE(moved_twice);
  EXPECT_EQ(moved_twice->moves, twice[1]);
}

namespace {

// The choice of `keyed` is the one of the same list when no candidate has a
// key (each moves its last note twice, which adds no motion), so that every
// candidate is judged and counted afresh. Answers whether there is one.
bool expect_chooses_as_unkeyed(const Fixture& f, const std::vector<search::Moves>& keyed, int trial) {
  std::vector<search::Moves> unkeyed = keyed;
  for (search::Moves& c : unkeyed) c.push_back(c.back());
  const auto kept = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, keyed, false);
  const auto fresh = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, unkeyed, false);
  EXPECT_EQ(kept.has_value(), fresh.has_value()) << "trial " << trial;
  if (!kept || !fresh) return false;
  search::Moves undoubled = fresh->moves;
  undoubled.pop_back();
  EXPECT_EQ(kept->moves, undoubled) << "trial " << trial;
  EXPECT_EQ(kept->score, fresh->score) << "trial " << trial;
  EXPECT_EQ(kept->motion, fresh->motion) << "trial " << trial;
  return true;
}

}  // namespace

// Kept verdicts and censuses change nothing: random lists with repeats choose
// as the same lists do when no candidate has a key.
TEST(StageChoice, KeptVerdictsAndCensusesChooseAsFreshOnes) {
  Fixture f;
  std::vector<search::Moves> pool;
  for (double top : {64.0, 65.0, 67.0, 69.0, 71.0, 72.0}) {
    for (double low : {55.0, 57.0, 59.0, 60.0, 62.0, 64.0, 65.0}) {
      pool.push_back({{0, 1, top}, {1, 1, low}});
      pool.push_back({{1, 1, low}});
    }
  }
  std::mt19937 random(77);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<search::Moves> keyed;
    for (int k = 0; k < 60; ++k) {
      search::Moves c = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
      if (k % 3 == 0) std::reverse(c.begin(), c.end());
      keyed.push_back(c);
    }
    expect_chooses_as_unkeyed(f, keyed, trial);
  }
}

// A key is the set of a candidate's moves: candidates moving three notes,
// repeated in any order of their moves, choose as when each is judged afresh.
TEST(StageChoice, KeysReadNoOrderOfTheMoves) {
  Fixture f;
  std::vector<search::Moves> pool;
  for (double top : {64.0, 67.0, 71.0}) {
    for (double low : {57.0, 60.0, 64.0}) {
      for (double last : {62.0, 65.0}) pool.push_back({{0, 1, top}, {1, 1, low}, {1, 2, last}});
    }
  }
  std::mt19937 random(2026);
  int chosen = 0;
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<search::Moves> keyed;
    for (int k = 0; k < 40; ++k) {
      search::Moves c = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
      std::shuffle(c.begin(), c.end(), random);
      keyed.push_back(c);
    }
    if (expect_chooses_as_unkeyed(f, keyed, trial)) ++chosen;
  }
  EXPECT_GT(chosen, 0);
}

namespace {

// Two candidate choices are the same: none, or the same moves, score and
// motion (bit for bit, NaN included).
void expect_same_choice(const std::optional<search::Choice>& a, const std::optional<search::Choice>& b,
                        const std::string& label) {
  ASSERT_EQ(a.has_value(), b.has_value()) << label;
  if (!a) return;
  EXPECT_EQ(a->score, b->score) << label;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a->motion), std::bit_cast<std::uint64_t>(b->motion)) << label;
  ASSERT_EQ(a->moves.size(), b->moves.size()) << label;
  for (std::size_t i = 0; i < a->moves.size(); ++i) {
    EXPECT_EQ(a->moves[i].part, b->moves[i].part) << label;
    EXPECT_EQ(a->moves[i].note, b->moves[i].note) << label;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a->moves[i].pitch), std::bit_cast<std::uint64_t>(b->moves[i].pitch))
        << label;
  }
}

// Random windows and candidate lists on `base` under several presets'
// scopes: the choice with candidates' censuses stopped by the bound is the
// one with every census counted in full. The lists repeat candidates in
// either move order (their verdicts are kept), hold candidates that move
// the same notes to equal scores (ties, which read the censuses), and a NaN
// pitch now and then.
void expect_pruning_chooses_alike(vm::Song s, const std::vector<vm::Part>& base, const std::string& label,
                                  std::uint32_t seed) {
  s.voice_count = base.size();
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const vls::context::OnsetIndex index = vls::context::OnsetIndex::build(s.tune, base);
  // The base's order of parts and its clashes with the tune, kept.
  vls::rules::RunRules freezes;
  freezes.freezes.cross = search::CrossFreeze::build(search::onset_times(s.tune), base);
  freezes.freezes.tune_clash = search::TuneClashFreeze::build(s.tune, base);
  for (const char* preset : {"basic-triads", "four-part-satb", "close-harmony", "counterpoint"}) {
    for (const char* placement : {"above", "below", "both"}) {
      const std::string_view where = placement;
      s.parts_above = where == "above" ? base.size() : where == "below" ? 0 : 1;
      const Scope requested = Scope::for_request(s, preset, placement, stage_test::bare_stage());
      for (const bool indexed : {false, true}) {
        // Indexed, the still-leaps marks are off, so NaN pitches can come.
        Scope sc = requested;
        if (indexed) sc.still_leaps_no_new = false;
        vm::SongView view = s.view();
        if (indexed) view.onsets = &index;
        for (int trial = 0; trial < 12; ++trial) {
          const std::size_t first = pick(s.tune.size());
          const std::size_t last = first + pick(std::min<std::size_t>(s.tune.size() - first, 4));
          const vls::faults::Faults current = vls::faults::faults_search(view, base, sc, first, last);
          std::vector<search::Moves> list;
          for (int c = 0; c < 70; ++c) {
            if (!list.empty() && pick(5) == 0) {
              search::Moves again = list[pick(list.size())];
              std::reverse(again.begin(), again.end());
              list.push_back(again);
              continue;
            }
            search::Moves moves;
            for (std::size_t m = 1 + pick(2); m > 0; --m) {
              const std::size_t p = pick(base.size());
              const std::size_t k = pick(base[p].size());
              // The marks a still-leaps scope reads of a chosen candidate
              // take whole pitches, so NaN comes only under other scopes.
              const bool nan_here = !sc.still_leaps_no_new && pick(40) == 0;
              moves.push_back({p, k, nan_here ? nan : base[p][k].pitch + static_cast<double>(pick(15)) - 7});
            }
            list.push_back(moves);
          }
          const bool clash = trial % 3 == 0;
          const std::string at = label + " " + preset + " " + placement + (indexed ? " indexed" : "") + " onsets " +
                                 std::to_string(first) + ".." + std::to_string(last) + " trial " +
                                 std::to_string(trial);
          expect_same_choice(
              search::best_candidate_with(view, base, sc, first, last, current, list, clash, search::Pruning::bound),
              search::best_candidate_with(view, base, sc, first, last, current, list, clash, search::Pruning::none),
              at);
          // Under freezes that refuse many admitted candidates, which the
          // bound asks only of one that would be preferred.
          vm::SongView frozen = view;
          frozen.rules = &freezes;
          expect_same_choice(
              search::best_candidate_with(frozen, base, sc, first, last, current, list, clash, search::Pruning::bound),
              search::best_candidate_with(frozen, base, sc, first, last, current, list, clash, search::Pruning::none),
              at + " frozen");
        }
      }
    }
  }
}

}  // namespace

TEST(StageChoice, PrunedCensusesChooseAsFullOnes) {
  const vm::PlannedChord c = chord({0, 4, 7}, 0, "major"), g7 = chord({7, 11, 2, 5}, 7, "major"),
                         a = chord({9, 0, 4}, 9, "minor"), f = chord({5, 9, 0}, 5, "major");
  // Parts in parallels, crossings and leaps, notes held over onsets and a
  // rest, so most candidates have faults to trade.
  vm::Song s = stage_test::song(tune({72, 74, 76, 74, 74, 71, 69, 71, 72, 72}), {c, g7, c, g7, a, g7, f, g7, c, c});
  s.embellished = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0};
  const std::vector<vm::Part> base = {
      part({67, 69, 71, 69, 69, 66, 64, 66, 67, 67}),
      {{60, 0, 2}, {62, 2, 1}, {55, 3, 3}, {53, 7, 1}, {55, 8, 2}},
      {{48, 0, 1}, {55, 1, 1}, {48, 2, 2}, {57, 4, 1}, {43, 5, 1.5}, {43, 6.5, 1.5}, {48, 8, 2}},
  };
  expect_pruning_chooses_alike(s, base, "ordered", 4242);

  // Tune notes struck together and out of order, and parts with notes out of
  // order, overlapping and of no length.
  vm::Song odd = stage_test::song({{72, 0, 1}, {76, 1, 1}, {74, 1, 1}, {71, 3, 1}, {72, 2, 1}, {69, 5, 1}},
                                  {c, c, g7, g7, c, f});
  odd.embellished = {0, 1, 0, 1, 0, 1};
  const std::vector<vm::Part> jumbled = {
      {{64, 2, 1}, {67, 0, 2}, {65, 1, 1}, {62, 3, 1}, {65, 5, 1}},
      {{55, 0, 3}, {53, 1, 0}, {52, 2, 2}, {55, 3, 1}, {57, 5, 2}},
  };
  expect_pruning_chooses_alike(odd, jumbled, "out of order", 99);

  // One chord held: parts that stay still and parts leaping octaves, whose
  // candidates often tie.
  vm::Song held = stage_test::song(tune({72, 72, 74, 72, 76, 72, 74, 72}), std::vector<vm::PlannedChord>(8, c));
  const std::vector<vm::Part> leaping = {
      part({55, 55, 55, 55, 55, 55, 55, 55}),
      part({64, 52, 64, 52, 64, 52, 64, 52}),
  };
  expect_pruning_chooses_alike(held, leaping, "held chord", 5);
}

// Searches in turn share their working room: one window's parts, verdicts
// and censuses never reach the next. The same moves over other parts (with
// more notes, then as many as the first) choose each time as they did the
// first time.
TEST(StageChoice, SearchesInTurnChooseAsTheFirstTime) {
  struct Window {
    vm::Song song;
    std::vector<vm::Part> parts;
    std::size_t last = 0;
  };
  const auto chords = [](std::size_t n) { return std::vector<vm::PlannedChord>(n, chord({0, 4, 7}, 0)); };
  const std::vector<Window> windows = {
      {stage_test::song(tune({76, 79, 81}), chords(3)), {part({67, 69, 72}), part({60, 62, 64})}, 2},
      {stage_test::song(tune({76, 79, 81, 83}), chords(4)), {part({67, 71, 72, 74}), part({60, 55, 64, 67})}, 3},
      {stage_test::song(tune({76, 79, 81}), chords(3)), {part({64, 69, 72}), part({57, 62, 64})}, 2}};
  std::vector<search::Moves> list;
  for (double top : {64.0, 65.0, 67.0, 69.0, 71.0, 72.0}) {
    for (double low : {55.0, 57.0, 59.0, 60.0, 62.0, 64.0, 65.0}) {
      list.push_back({{0, 1, top}, {1, 1, low}});
      list.push_back({{1, 1, low}, {0, 1, top}});  // the same key again
    }
  }
  const Scope sc = scope();
  const auto choose = [&](const Window& w) {
    const auto current = vls::faults::faults_search(w.song.view(), w.parts, sc, 0, w.last);
    return search::best_candidate_with(w.song.view(), w.parts, sc, 0, w.last, current, list, false);
  };
  std::vector<std::optional<search::Choice>> first;
  for (const Window& w : windows) first.push_back(choose(w));
  ASSERT_TRUE(first[0]);
  // The fixture shows a fault only where the windows choose apart.
  for (std::size_t w = 1; w < windows.size(); ++w) {
    ASSERT_TRUE(!first[w] || first[w]->score != first[0]->score || first[w]->moves != first[0]->moves) << w;
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t w = 0; w < windows.size(); ++w) {
      const auto again = choose(windows[w]);
      ASSERT_EQ(again.has_value(), first[w].has_value()) << w;
      if (!again) continue;
      EXPECT_EQ(again->moves, first[w]->moves) << w;
      EXPECT_EQ(again->score, first[w]->score) << w;
      EXPECT_EQ(again->motion, first[w]->motion) << w;
    }
  }
}
