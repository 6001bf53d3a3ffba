/*
 * Runs the level search on a four-onset song and compares the returned parts and report with the
 * input. A shared fixture builds the song, parts, stage and scope; each test then alters one of
 * them before the run, to see a fault removed, convergence switched off, an empty tune left alone,
 * or a panic on an undeclared relabel cell.
 */
#include "stage/level_run.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage/census.hpp"
#include "stage/scope.hpp"
#include "stage_test_support.hpp"

namespace vls = harmony_core::engine::voice_leading_stage;
namespace search = vls::search;
namespace vm = vls::model;
using stage_test::chord;
using stage_test::part;
using stage_test::panic_text;
using stage_test::tune;
using vls::VlStage;
using vls::context::Scope;

namespace {

// A basic-triads song with three parts below the tune and one parallel
// fifth, tenor and bass, from onset 0 to onset 1.
struct Song {
  vm::Song song = stage_test::song(tune({72, 77, 74, 72}), {chord({0, 4, 7}, 0, "major"), chord({2, 5, 9}, 2, "minor"),
                                                            chord({7, 11, 2}, 7, "major"), chord({0, 4, 7}, 0, "major")});
  // The fifth is 55 over 48, then 57 over 50: seven semitones both times, with both parts rising
  // by two.
  std::vector<vm::Part> parts = {part({64, 65, 67, 64}), part({55, 57, 59, 55}), part({48, 50, 43, 48})};
  VlStage stage = VlStage::production();
  Scope scope;
  Song(bool kept_rules = false) {
    song.voice_count = 3;
    song.parts_above = 0;
    song.classical = true;
    song.served = true;
    if (!kept_rules) stage = stage_test::bare_stage();
    // Built last, because the scope is derived from the song fields and the stage settled above;
    // an earlier call would describe other values.
    scope = Scope::for_request(song, "basic-triads", "below", stage);
  }
};

}  // namespace

TEST(StageLevelRun, RemovesAParallelFifth) {
  Song s;
  const vm::SongView view = s.song.view();
  const vls::faults::Faults before = vls::faults::faults(view, s.parts, s.scope, 0, 3);
  ASSERT_EQ(before.parallels, 1u);
  // The run returns new parts and leaves s.parts as it was, which the note-by-note comparison and
  // the second run below rely on.
  const auto [parts, report] = search::run(search::LevelSong::of(s.song), s.parts, s.scope, s.stage, vls::rules::SongRules{});
  const vls::faults::Faults after = vls::faults::faults(view, parts, s.scope, 0, 3);
  EXPECT_EQ(after.parallels, 0u);
  EXPECT_LT(after.rule_score(s.scope), before.rule_score(s.scope));
  EXPECT_GE(report.accepted, 1u);
  EXPECT_GE(report.moves, report.accepted);
  std::size_t changed = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    ASSERT_EQ(parts[p].size(), s.parts[p].size());
    for (std::size_t k = 0; k < parts[p].size(); ++k) {
      // The search may change pitches only; note counts and starts must survive.
      EXPECT_EQ(parts[p][k].start, s.parts[p][k].start);
      if (parts[p][k].pitch != s.parts[p][k].pitch) ++changed;
    }
  }
  // A lower bound, not an equality: a note moved twice, or moved and then put back, adds to the
  // moves but at most once to the changed notes.
  EXPECT_GE(report.moves, changed);
  // The same inputs give the same result.
  const auto again = search::run(search::LevelSong::of(s.song), s.parts, s.scope, s.stage, vls::rules::SongRules{});
  EXPECT_EQ(again.first, parts);
  EXPECT_EQ(again.second, report);
}

TEST(StageLevelRun, WithoutConvergenceTwoPassesOnly) {
  Song s;
  s.stage.converge_passes = false;
  const auto [parts, report] = search::run(search::LevelSong::of(s.song), s.parts, s.scope, s.stage, vls::rules::SongRules{});
  EXPECT_EQ(report.converge_passes, 0u);
  EXPECT_EQ(report.converge_visits, 0u);
  EXPECT_FALSE(report.repair_report || report.aug_second_report || report.third_report || report.six_four_report);
}

TEST(StageLevelRun, AnEmptyTuneChangesNothing) {
  Song s;
  // The parts and scope still come from the four-note song, so the parts hold notes although the
  // tune has no onset to visit.
  vm::Song empty = stage_test::song({}, {});
  const auto [parts, report] = search::run(search::LevelSong::of(empty), s.parts, s.scope, s.stage, vls::rules::SongRules{});
  EXPECT_EQ(parts, s.parts);
  EXPECT_EQ(report.accepted, 0u);
  EXPECT_EQ(report.moves, 0u);
}

TEST(StageLevelRun, UndeclaredRelabelCellsStop) {
  Song s;
  s.scope.range_safe_relabel_on = true;
  // The switch and the cell are separate fields; a switch turned on without its cell must stop the
  // run, not be passed over.
  s.scope.range_safe_relabel.reset();
  EXPECT_EQ(panic_text([&] { (void)search::run(search::LevelSong::of(s.song), s.parts, s.scope, s.stage, vls::rules::SongRules{}); }),
            "the range-safe relabel is on, but the cell was not declared");
  Song t;
  // Turned off so that the first relabel's panic cannot hide the one expected here.
  t.scope.range_safe_relabel_on = false;
  t.scope.run_relabel_on = true;
  t.scope.run_relabel.reset();
  EXPECT_EQ(panic_text([&] { (void)search::run(search::LevelSong::of(t.song), t.parts, t.scope, t.stage, vls::rules::SongRules{}); }),
            "the run relabel is on, but the cell was not declared");
}
