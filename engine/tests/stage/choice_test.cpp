#include "stage/choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "stage/census.hpp"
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

// Kept verdicts and censuses change nothing: random lists with repeats choose
// as the same lists do when no candidate has a key (each moves its last note
// twice, which adds no motion), so every candidate is judged and counted
// afresh.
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
    std::vector<search::Moves> unkeyed = keyed;
    for (search::Moves& c : unkeyed) c.push_back(c.back());
    const auto kept = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, keyed, false);
    const auto fresh = search::best_candidate_with(f.song.view(), f.parts, f.sc, 0, 2, f.current, unkeyed, false);
    ASSERT_EQ(kept.has_value(), fresh.has_value()) << "trial " << trial;
    if (!kept) continue;
    search::Moves undoubled = fresh->moves;
    undoubled.pop_back();
    EXPECT_EQ(kept->moves, undoubled) << "trial " << trial;
    EXPECT_EQ(kept->score, fresh->score) << "trial " << trial;
    EXPECT_EQ(kept->motion, fresh->motion) << "trial " << trial;
  }
}
