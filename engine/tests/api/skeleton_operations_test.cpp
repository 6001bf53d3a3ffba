/*
 * Exercises plan_tier1_skeleton and plan_sonority_report through the public API header and pins
 * the exact text of their errors. The skeleton tests start from one shared request, change a field
 * or two, and reduce the result to a single string, so success and failure are compared the same
 * way. Several requests are wrong in two respects at once, and the error that comes back shows
 * which check runs first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"

namespace api = harmony_core::api;
using api_requests::four_notes;
using api_requests::note;
using api_requests::request;
using harmony_core::types::Note;

namespace {

api::PlanSkeletonRequest skeleton_request(std::string mode) {
  api::PlanSkeletonRequest r;
  r.melodyNotes = four_notes();
  r.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  r.skeletonMode = std::move(mode);
  return r;
}

std::string outcome(const tsr::Result<api::PlanSkeletonResponse>& r) { return r.ok() ? "ok" : r.error(); }

}  // namespace

TEST(SkeletonOperation, MelodyAlignedNeedsItsConfigurationAndModesCompareExactly) {
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(skeleton_request("melody-aligned"))),
            "melody-aligned route requires melodyAlignedConfig");
  auto configured = skeleton_request("melody-aligned");
  // An engaged, default-constructed configuration is enough; no field of it has to be set.
  configured.melodyAlignedConfig.emplace();
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(configured)), "ok");
  // Another capitalisation runs the segment planner, which needs no such configuration.
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(skeleton_request("Melody-Aligned"))), "ok");
}

TEST(SkeletonOperation, ChecksTheMelodyAndTheSegmentGridFirst) {
  auto bad = skeleton_request("melody-aligned");
  // The request also lacks melodyAlignedConfig, so getting the pitch error shows that the melody
  // is checked before the configuration.
  bad.melodyNotes.push_back(note(128, 4));
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(bad)), "melody note 4: pitch must be between 0 and 127");

  // 50001 beats at half a beat per chord: 100002 grid positions.
  auto long_grid = skeleton_request("segment");
  long_grid.melodyNotes = {note(60, 0, 50001)};
  long_grid.skeletonConfig.beatsPerChord = 0.5;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(long_grid)), "the chord grid would have more than 100000 positions: a chord every 0.5 beats from the first note's start to the last note's start + duration");
  // One beat per chord halves the grid to about 50001 positions, inside the limit of 100000.
  long_grid.skeletonConfig.beatsPerChord = 1;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(long_grid)), "ok");
  // An unusable step counts as the default step of two beats.
  long_grid.skeletonConfig.beatsPerChord = 0;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(long_grid)), "ok");
  // The melody-aligned mode is bounded by the same grid (its per-beat analyses
  // span the melody); within the bound its own configuration error stands.
  long_grid.skeletonMode = "melody-aligned";
  // The configuration is still absent here, so the grid error outranks the missing-configuration
  // error.
  long_grid.skeletonConfig.beatsPerChord = 0.5;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(long_grid)), "the chord grid would have more than 100000 positions: a chord every 0.5 beats from the first note's start to the last note's start + duration");
  long_grid.skeletonConfig.beatsPerChord = 1;
  EXPECT_EQ(outcome(api::plan_tier1_skeleton(long_grid)), "melody-aligned route requires melodyAlignedConfig");
}

TEST(SonorityReport, FailsExactlyWhenTheGenerationFails) {
  auto unseeded = request("basic-triads", 3, four_notes(), "both");
  unseeded.seed.reset();
  const auto refused = api::plan_sonority_report(unseeded);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "plan_pipeline: unseeded generation is not wired yet (5c injects production entropy) \u2014 pass a seed");

  // An empty melody is answered without a seed, so the missing seed that stops the request above
  // is no error here.
  auto empty = request("simple-harmony-3rds", 1, {});
  empty.seed.reset();
  const auto report = api::plan_sonority_report(empty);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->route, "empty-melody");
  EXPECT_TRUE(report->assessments.empty());
}
