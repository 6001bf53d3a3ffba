/*
 * Checks the rule that refuses a candidate for newly crossing two parts unless a fault it lowers
 * licenses the crossing. QuartalRun::build ranks the parts of the starting lines, crossed_onset
 * compares moved notes against that ranking, and refuses joins this with the licence and counts
 * its verdicts in the run. Moves are applied to a copy of the start, so each case begins from the
 * same lines.
 */
#include "stage/quartal.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage/moves.hpp"
#include "stage/scope.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace quartal = vls::quartal;
namespace vm = vls::model;
using stage_test::part;
using stage_test::tune;
using vls::context::Scope;

TEST(StageQuartal, Licence) {
  Scope s;
  s.voice_count = 3;
  vls::faults::Faults now;
  vls::faults::Faults then;
  now.spacing = 1;
  // The licence names the fault that falls from now to then, here spacing from 1 to 0.
  EXPECT_EQ(quartal::licence(now, then, s), "spacing");
  vls::faults::Faults crossings_now;
  crossings_now.crossings = 2;
  EXPECT_FALSE(quartal::licence(crossings_now, then, s));  // a line of a low class
  EXPECT_FALSE(quartal::licence(then, then, s));
}

TEST(StageQuartal, OnlyNewCrossingsCount) {
  const auto t = tune({72, 72, 72});
  // Part 1 lies lowest, part 0 in the middle, part 2 highest on average; at
  // onset 1 parts 0 and 1 are already crossed.
  const std::vector<vm::Part> start = {part({60, 55, 60}), part({55, 57, 55}), part({64, 64, 64})};
  const quartal::QuartalRun run = quartal::QuartalRun::build(t, start);
  // The mean pitches are about 58.3, 55.7 and 64, so parts 0 and 1 swap places in the ranking.
  EXPECT_EQ(run.rank, (std::vector<std::size_t>{1, 0, 2}));
  const auto crossed = [&](std::vector<vm::NoteMove> moves) {
    return run.crossed_onset(t, vls::search::with_moves(start, moves), moves);
  };
  // Part 1 rises to 62 over part 0's 60 at onset 0, and the pair's second value reports that
  // onset.
  EXPECT_EQ(crossed({{1, 0, 62}}), (std::pair<bool, std::size_t>{true, 0}));
  EXPECT_FALSE(crossed({{1, 1, 59}}).first);   // already crossed there at the start
  EXPECT_FALSE(crossed({{1, 0, 60}}).first);   // a unison is no crossing
  // Part 2 drops to 59, under part 0's 60.
  EXPECT_TRUE(crossed({{2, 2, 59}}).first);
  // A moved note between onsets is not examined.
  const std::vector<vm::Part> offbeat = {{{60, 0, 0.5}, {66, 0.5, 0.5}, {60, 1, 1}, {60, 2, 1}}, start[1], start[2]};
  const quartal::QuartalRun off = quartal::QuartalRun::build(t, offbeat);
  // Note 1 starts at 0.5; its 70 would lie above part 2's 64 if it were examined.
  const std::vector<vm::NoteMove> between = {{0, 1, 70}};
  EXPECT_FALSE(off.crossed_onset(t, vls::search::with_moves(offbeat, between), between).first);
}

TEST(StageQuartal, RefusesUnlicensedCrossings) {
  vm::Song s = stage_test::song(tune({72, 72, 72}), std::vector<vm::PlannedChord>(3, stage_test::chord({0, 5, 10}, 0)));
  const std::vector<vm::Part> start = {part({65, 65, 65}), part({60, 60, 60}), part({70, 70, 70})};
  quartal::QuartalRun run = quartal::QuartalRun::build(s.tune, start);
  Scope sc;
  sc.voice_count = 3;
  const std::vector<vm::NoteMove> cross = {{1, 1, 67}};
  // 67 passes part 0's 65 with no licence; 62 below stays under it, so no licence is needed or
  // counted.
  EXPECT_TRUE(quartal::refuses(s.view(), run, start, vls::search::with_moves(start, cross), cross, sc));
  EXPECT_EQ(run.refused, 1u);
  const std::vector<vm::NoteMove> fine = {{1, 1, 62}};
  EXPECT_FALSE(quartal::refuses(s.view(), run, start, vls::search::with_moves(start, fine), fine, sc));
  EXPECT_EQ(run.licensed, 0u);
}
