/*
 * Checks how chord grid positions are counted and limited, and which error the skeleton and
 * sonority operations report when several could apply. The grid check guards the segment planner
 * against steps that would make the walk endless. Requests start out valid and each test spoils
 * one or two fields, so the message returned shows which check ran first.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "api/chord_grid.hpp"
#include "api_requests.hpp"
#include "harmony_core/api.hpp"

namespace api = harmony_core::api;
namespace grid = harmony_core::api::chord_grid;
using api_requests::four_notes;
using api_requests::note;
using api_requests::request;
using harmony_core::types::Note;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaves out the melody-aligned configuration on purpose; a test that needs it adds it.
api::PlanSkeletonRequest skeleton_request(std::string mode) {
  api::PlanSkeletonRequest r;
  r.melodyNotes = four_notes();
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  r.skeletonMode = std::move(mode);
  return r;
}

// Folds success and failure into one string, so a failed comparison prints the actual error.
std::string outcome(const tsr::Result<api::PlanSkeletonResponse>& r) { return r.ok() ? "ok" : r.error(); }

}  // namespace

TEST(ChordGrid, CountsPositionsFromTheFirstStartBeforeTheLastNotesEnd) {
  struct Case {
    std::vector<Note> melody;
    double step;
    std::size_t positions;
  };
  // Counting begins at the start of the first note in list order: in the third case that is 1,
  // already past the end at 0.5, so there are 0 positions. With a NaN step, position 0 counts and
  // the next one compares false against the end. At 1e17 neighbouring doubles are 16 apart, so
  // adding 1 changes nothing.
  const Case cases[] = {
      {{note(60, 0, 7)}, 2, 4},                // 0, 2, 4, 6
      {{note(60, 0, 4), note(62, 4, 4)}, 2, 4},  // ends exactly at 8: 8 is not before the end
      {{note(60, 1, 1), note(62, 0, 0.5)}, 2, 0},  // the last note in list order ends first
      {{note(60, 0, 7)}, kNaN, 1},
      {{note(60, 0, 1)}, 0, 11},    // endless: counted to the limit and one more
      {{note(60, 0, 1)}, -2, 11},
      {{note(60, 1e17, 1e6)}, 1, 11},  // a step too small to advance the position
      {{}, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(grid::segment_grid_positions(c.melody, c.step, 10), c.positions);
}

TEST(ChordGrid, RefusesMoreThanTheLimit) {
  // The end is exclusive: a length of 100000 has positions 0 to 99999. Half a beat more admits
  // position 100000 as well, one over the limit.
  EXPECT_TRUE(grid::check_segment_grid(std::vector{note(60, 0, 100000)}, 1).ok());  // 100000 positions
  const auto refused = grid::check_segment_grid(std::vector{note(60, 0, 100000.5)}, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the chord grid would have more than 100000 positions");
  EXPECT_FALSE(grid::check_segment_grid(std::vector{note(60, 0, 1)}, 0).ok());
}

TEST(SkeletonOperation, MelodyAlignedNeedsItsConfigurationAndModesCompareExactly) {
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(skeleton_request("melody-aligned"))),
            "melody-aligned route requires melodyAlignedConfig");
  auto configured = skeleton_request("melody-aligned");
  // A default-constructed configuration is enough; the planner only insists that one is present.
  configured.melodyAlignedConfig.emplace();
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(configured)), "ok");
  // Another capitalisation runs the segment planner, which needs no such configuration.
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(skeleton_request("Melody-Aligned"))), "ok");
}

TEST(SkeletonOperation, ChecksTheMelodyAndTheSegmentGridFirst) {
  // This request has two errors, a bad pitch and no melody-aligned configuration. The pitch is
  // reported, so the melody is checked first; note numbers in the message count from 0.
  auto bad = skeleton_request("melody-aligned");
  bad.melodyNotes.push_back(note(128, 4));
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(bad)), "melody note 4: pitch must be between 0 and 127");

  auto endless = skeleton_request("segment");
  endless.skeletonConfig.beatsPerChord = 0;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(endless)), "the chord grid would have more than 100000 positions");
  endless.skeletonConfig.beatsPerChord = 0.5;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(endless)), "ok");
  // The melody-aligned planner has no grid; its own configuration error stands.
  auto aligned = skeleton_request("melody-aligned");
  aligned.skeletonConfig.beatsPerChord = 0;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(aligned)), "melody-aligned route requires melodyAlignedConfig");
}

TEST(SonorityReport, FailsExactlyWhenTheGenerationFails) {
  auto unseeded = request("basic-triads", 3, four_notes(), "both");
  unseeded.seed.reset();
  const auto refused = api::plan_sonority_report(unseeded);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "plan_pipeline: unseeded generation is not wired yet (5c injects production entropy) \u2014 pass a seed");

  // This request has no seed either, yet it succeeds: an empty melody takes its own route and is
  // not refused for the missing seed.
  auto empty = request("simple-harmony-3rds", 1, {});
  empty.seed.reset();
  const auto report = api::plan_sonority_report(empty);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->route, "empty-melody");
  EXPECT_TRUE(report->assessments.empty());
}
