/*
 * Runs third_phase and repair_phase over a three-onset song and checks what they leave in the
 * StageReport and the parts, both of which they change in place. Each phase stores its own
 * PhaseReport inside the shared report, while the converge counters there must come out as they
 * went in. A report marked unconverged stops both phases before they touch a part.
 */
#include "stage/phases.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "stage/census.hpp"
#include "stage/enumeration.hpp"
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

// view holds the address of this object's own rules, so a copied Fixture would still point into
// its source. The constructor sets view.rules before building reach from that view.
struct Fixture {
  // No E anywhere: every onset lacks the third.
  vm::Song song = stage_test::song(tune({72, 72, 72}), std::vector<vm::PlannedChord>(3, chord({0, 4, 7}, 0, "major")));
  std::vector<vm::Part> parts = {part({67, 67, 67}), part({60, 60, 60})};
  vls::rules::RunRules rules;
  vm::SongView view = song.view();
  Scope scope;
  search::ConvergeReach reach;
  std::vector<std::size_t> order = {0, 1};
  Fixture() {
    scope.voice_count = 2;
    scope.full_lines = true;
    view.rules = &rules;
    reach = search::ConvergeReach::make(view, parts);
  }
};

}  // namespace

TEST(StagePhases, ThirdPhaseTargetsAndRestoresTheRunCounters) {
  Fixture f;
  search::StageReport report;
  // Distinct nonzero values, so that counters left at zero or with the phase's own work added
  // would show below.
  report.converge_passes = 3;
  report.converge_visits = 7;
  report.converge_changes = 2;
  report.risen_lines.push_back({0, {}});
  search::third_phase(f.view, f.parts, f.scope, f.order, report, f.reach, 10, 2);
  ASSERT_TRUE(report.third_report);
  const search::PhaseReport& r = *report.third_report;
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.target_windows, 3u);
  EXPECT_GT(r.changes, 0u);
  EXPECT_GE(r.passes, 1u);
  EXPECT_EQ(r.risen_lines.size(), r.changes);  // every accepted candidate is logged
  EXPECT_TRUE(report.risen_lines.empty());
  EXPECT_EQ(report.converge_passes, 3u);
  EXPECT_EQ(report.converge_visits, 7u);
  EXPECT_EQ(report.converge_changes, 2u);
  EXPECT_FALSE(report.third_active);
  EXPECT_EQ(report.accepted, r.changes);  // the phase's candidates stay counted
  // At the start 72, 67 and 60 sound only classes 0 and 7, giving three missing thirds; fewer now
  // means f.parts itself was improved.
  EXPECT_LT(vls::faults::faults(f.view, f.parts, f.scope, 0, 2).thirds, 3u);
}

TEST(StagePhases, SkippedWhenUnconvergedAndEmptyWithoutTargets) {
  Fixture f;
  search::StageReport unconverged;
  unconverged.unconverged = true;
  const std::vector<vm::Part> before = f.parts;
  search::third_phase(f.view, f.parts, f.scope, f.order, unconverged, f.reach, 10, 2);
  search::repair_phase(f.view, f.parts, f.scope, f.order, unconverged, f.reach, 10, 2);
  // An empty optional never equals a value, so a skipped phase must still store a default report.
  EXPECT_EQ(unconverged.third_report, search::PhaseReport{});
  EXPECT_EQ(unconverged.repair_report, search::PhaseReport{});
  EXPECT_EQ(f.parts, before);
  // No doubled leading tone or seventh: the repair phase has no targets.
  search::StageReport report;
  search::repair_phase(f.view, f.parts, f.scope, f.order, report, f.reach, 10, 2);
  ASSERT_TRUE(report.repair_report);
  EXPECT_TRUE(report.repair_report->ran);
  EXPECT_EQ(report.repair_report->target_windows, 0u);
  EXPECT_EQ(report.repair_report->passes, 0u);
  EXPECT_EQ(f.parts, before);
  EXPECT_FALSE(report.aug_second_report);
}
