#include "stage/passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
#include "stage/search.hpp"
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

vm::Song song_of(std::vector<vm::TuneNote> t) {
  const std::size_t n = t.size();
  return stage_test::song(std::move(t), std::vector<vm::PlannedChord>(n, chord({0, 4, 7}, 0)));
}

std::vector<double> repeat(std::initializer_list<double> cycle, std::size_t n) {
  std::vector<double> out;
  while (out.size() < n) {
    for (const double p : cycle) {
      if (out.size() < n) out.push_back(p);
    }
  }
  return out;
}

vm::Part part_of(const std::vector<double>& pitches) {
  vm::Part notes;
  for (std::size_t i = 0; i < pitches.size(); ++i) notes.push_back({pitches[i], static_cast<double>(i), 1});
  return notes;
}

std::vector<vm::TuneNote> tune_of(const std::vector<double>& pitches) {
  std::vector<vm::TuneNote> t;
  for (std::size_t i = 0; i < pitches.size(); ++i) t.push_back({pitches[i], static_cast<double>(i), 1});
  return t;
}

}  // namespace

TEST(StagePasses, ComparisonRanges) {
  const vm::Song s = song_of(tune({72, 72, 72, 72, 72, 72, 72, 72}));
  const std::vector<vm::Part> parts = {part({60, 60, 60, 60, 60, 60, 60, 60}),
                                       {{48, 0, 4}, {50, 4, 2}, {52, 6, 1}, {53, 7, 1}}};
  struct Case {
    std::size_t v;
    std::vector<vm::NoteMove> moves;
    search::Range range;
  };
  const std::vector<Case> cases = {
      {0, {}, {0, 2}},
      {1, {}, {0, 3}},
      {7, {}, {5, 7}},
      {6, {}, {4, 7}},
      {4, {{0, 4, 62}}, {2, 6}},   // notes 2..6 of part 0 around the move
      {0, {{1, 0, 50}}, {0, 6}},   // the first note spans onsets 0..3: only to the right
      {4, {{1, 1, 52}}, {0, 7}},   // a held note: its neighbours reach both ends
  };
  for (const Case& k : cases) {
    EXPECT_EQ(search::comparison_range(s.view(), parts, k.v, k.moves), k.range) << k.v;
  }
  // A window exists only where some part strikes a note.
  EXPECT_TRUE(search::visit_setup(s.view(), parts, scope(), 1).has_value());
  EXPECT_EQ(search::visit_setup(s.view(), parts, scope(), 1)->window.size(), 1u);
  EXPECT_FALSE(search::visit_setup(s.view(), std::vector<vm::Part>{parts[1]}, scope(), 1).has_value());
}

TEST(StagePasses, ReachOfMoves) {
  const vm::Song s = song_of(tune_of(repeat({72}, 10)));
  const std::vector<vm::Part> parts = {part_of(repeat({60}, 10))};
  const search::ConvergeReach reach = search::ConvergeReach::make(s.view(), parts);
  // Notes 3..7 of the part span onsets 3..7; windows whose ranges meet them.
  EXPECT_EQ(reach.touched(std::vector<vm::NoteMove>{{0, 5, 62}}),
            (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(reach.touched(std::vector<vm::NoteMove>{{0, 0, 62}}), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(StagePasses, ReachRangesMatchEachWindowsOwnRange) {
  // Ascending starts, two starts out of order, and a NaN start: the reach
  // asks the tune once and must give each window's own comparison range.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<vm::TuneNote>> tunes(3, tune_of(repeat({72, 74, 76}, 12)));
  std::swap(tunes[1][1].start, tunes[1][10].start);
  std::swap(tunes[1][4].start, tunes[1][5].start);
  tunes[2][7].start = nan;
  tunes[2][2].start = 9.5;
  vm::Part held;  // notes of one, two and three beats
  for (double t = 0; t < 12;) {
    const double d = 1 + std::fmod(t, 3);
    held.push_back({55, t, d});
    t += d;
  }
  const std::vector<vm::Part> parts = {part_of(repeat({64, 65}, 12)), held};
  std::size_t windows = 0;
  for (const std::vector<vm::TuneNote>& t : tunes) {
    const vm::Song s = song_of(t);
    const search::ConvergeReach reach = search::ConvergeReach::make(s.view(), parts);
    ASSERT_EQ(reach.ranges.size(), t.size());
    for (std::size_t v = 0; v < t.size(); ++v) {
      const search::Moves w = search::window_at(s.view(), parts, v);
      ASSERT_EQ(reach.ranges[v].has_value(), !w.empty()) << v;
      if (w.empty()) continue;
      const search::Range r = search::comparison_range(s.view(), parts, v, w);
      EXPECT_EQ(reach.ranges[v]->first, r.first) << v;
      EXPECT_EQ(reach.ranges[v]->second, r.second) << v;
      ++windows;
    }
  }
  EXPECT_GT(windows, 30u);
}

TEST(StagePasses, VisitCapAndPassLimit) {
  // 25 windows of clean parts: visits are counted whatever the census.
  const vm::Song s = song_of(tune_of(repeat({76}, 25)));
  std::vector<vm::Part> parts = {part_of(repeat({67}, 25)), part_of(repeat({60}, 25))};
  const search::ConvergeReach reach = search::ConvergeReach::make(s.view(), parts);
  std::set<std::size_t> all;
  for (std::size_t w = 0; w < 25; ++w) all.insert(w);
  Scope capped = scope();
  capped.effort_cap = 20;
  const std::vector<std::size_t> order = {0, 1};
  search::StageReport report;
  search::converge_passes(s.view(), parts, capped, order, report, reach, all, 10, 2);
  EXPECT_EQ(report.converge_visits, 20u);
  EXPECT_EQ(report.converge_passes, 1u);
  EXPECT_TRUE(report.visit_capped);
  // No cap: one pass that accepts nothing ends the convergence.
  search::StageReport free;
  search::converge_passes(s.view(), parts, scope(), order, free, reach, all, 10, 2);
  EXPECT_EQ(free.converge_visits, 25u);
  EXPECT_EQ(free.converge_passes, 1u);
  EXPECT_FALSE(free.unconverged);
  // A pass limit of 0 leaves the set unvisited.
  search::StageReport none;
  search::converge_passes(s.view(), parts, scope(), order, none, reach, all, 0, 2);
  EXPECT_TRUE(none.unconverged);
  EXPECT_EQ(none.converge_passes, 0u);
}

TEST(StagePasses, AcceptedMovesRevisitTheirWindows) {
  // Parallel fifths under the tune at every step.
  const std::size_t n = 12;
  const vm::Song s = song_of(tune_of(repeat({79, 81}, n)));
  std::vector<vm::Part> parts = {part_of(repeat({67, 69}, n)), part_of(repeat({60, 62}, n))};
  const std::vector<vm::Part> input = parts;
  const search::ConvergeReach reach = search::ConvergeReach::make(s.view(), input);
  const std::vector<std::size_t> order = search::mean_pitch_order(parts);
  const Scope sc = scope();
  const auto before = vls::faults::faults_search(s.view(), parts, sc, 0, n - 1);
  std::set<std::size_t> all;
  for (std::size_t w = 0; w < n; ++w) all.insert(w);
  search::StageReport one;
  search::converge_passes(s.view(), parts, sc, order, one, reach, all, 1, 2);
  EXPECT_EQ(one.converge_passes, 1u);
  EXPECT_GT(one.converge_changes, 0u);
  EXPECT_TRUE(one.unconverged);  // accepted windows wait for the next pass
  EXPECT_EQ(one.accepted, one.converge_changes);
  const auto after = vls::faults::faults_search(s.view(), parts, sc, 0, n - 1);
  EXPECT_LT(after.rule_score(sc), before.rule_score(sc));
}

TEST(StagePasses, ACappedMeterStopsThePass) {
  const std::size_t n = 8;
  const vm::Song s = song_of(tune_of(repeat({79, 81}, n)));
  std::vector<vm::Part> parts = {part_of(repeat({67, 69}, n)), part_of(repeat({60, 62}, n))};
  const std::vector<vm::Part> input = parts;
  const std::vector<std::size_t> order = {0, 1};
  search::StageReport report;
  search::work_start(1);
  search::pass_once(s.view(), parts, scope(), order, report, 0, nullptr);
  EXPECT_TRUE(search::work_capped_now());
  (void)search::work_finish();
  EXPECT_EQ(parts, input);  // the first window's charge caps: it chooses nothing
  EXPECT_EQ(report.accepted, 0u);
  search::pass_once(s.view(), parts, scope(), order, report, 0, nullptr);
  EXPECT_GT(report.accepted, 0u);
  EXPECT_GE(report.moves, report.accepted);
}
TEST(StagePasses, ExactlyTheLimitWhenWindowsStayOpen) {
  const vm::Song s = song_of(tune_of(repeat({72}, 6)));
  const std::vector<vm::Part> parts = {part_of(repeat({60}, 6))};
  const search::ConvergeReach reach = search::ConvergeReach::make(s.view(), parts);
  // A pass that accepts a move at every window it visits: each move touches
  // its own window again, so the set never empties.
  std::vector<std::uint64_t> numbers;
  search::StageReport report;
  const search::PassFn always = [&](std::uint64_t pass, const search::PassHooks& hooks) {
    numbers.push_back(pass);
    for (std::size_t w = 0; w < 6; ++w) {
      if (!hooks.visit(w)) continue;
      ++report.accepted;
      hooks.accept(w, std::vector<vm::NoteMove>{{0, w, 62}});
    }
  };
  search::converge_with(report, reach, {5}, 10, 2, 0, always);
  EXPECT_EQ(report.converge_passes, 10u);
  EXPECT_TRUE(report.unconverged);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // A move at window 3 touches windows 0..5 (their ranges meet notes 1..5):
  // 4 and 5 join the same pass, 0..3 wait for the next one.
  search::StageReport once;
  std::vector<std::vector<std::size_t>> visited;
  const search::PassFn at_three = [&](std::uint64_t, const search::PassHooks& hooks) {
    visited.emplace_back();
    for (std::size_t w = 0; w < 6; ++w) {
      if (!hooks.visit(w)) continue;
      visited.back().push_back(w);
      if (w == 3 && visited.size() == 1) {
        ++once.accepted;
        hooks.accept(w, std::vector<vm::NoteMove>{{0, 3, 62}});
      }
    }
  };
  search::converge_with(once, reach, {3}, 10, 2, 0, at_three);
  EXPECT_EQ(visited, (std::vector<std::vector<std::size_t>>{{3, 4, 5}, {0, 1, 2, 3}}));
  EXPECT_EQ(once.converge_passes, 2u);
  EXPECT_FALSE(once.unconverged);
}
