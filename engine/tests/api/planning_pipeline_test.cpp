#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "request/progress.hpp"
#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"
#include "tessiro/json/record.hpp"

namespace api = harmony_core::api;
namespace progress = harmony_core::progress;
using api_requests::four_notes;
using api_requests::note;
using api_requests::request;

namespace {

const std::string kNeural =
    "plan_pipeline: preset 'close-harmony' has neuralVoicingEnabled \u2014 neural voicing is not supported across "
    "the native boundary (production profiles never enable it)";
const std::string kUnseeded =
    "plan_pipeline: unseeded generation is not wired yet (5c injects production entropy) \u2014 pass a seed";

std::string outcome(const tsr::Result<api::PlanPipelineResponse>& r) { return r.ok() ? "ok" : r.error(); }

api::PinnedSkeletonChord pin(std::string chord, double position) { return {std::move(chord), position}; }

}  // namespace

TEST(PlanningPipeline, EmptyMelodyAnswersAtOnceWithoutSeedBeforeTheNeuralRefusal) {
  auto r = request("close-harmony", 3, {}, "above");
  r.seed.reset();
  r.input.styleProfile.voiceLeading.neuralVoicingEnabled = true;
  r.pinnedChords = {pin("not a chord", 0)};
  const auto response = api::plan_pipeline(r);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->route, "empty-melody");
  EXPECT_EQ(response->draws, 0);
  EXPECT_EQ(response->softRedistribution.placement, "above");
  EXPECT_FALSE(response->softRedistribution.aboveVoiceCount.has_value());
  // The empty tier-3 result, every optional member absent.
  EXPECT_EQ(tsr::json::to_json_text(response->tier3Output),
            R"({"voices":[],"chordStates":[],"refinementIterations":0,"qualityScore":{"contraryMotionRatio":0,)"
            R"("stepwiseMotionRatio":0,"commonToneRetention":0,"spacingQuality":1,"parallelPerfectViolations":0,)"
            R"("voiceCrossingViolations":0,"leapRecoveryRate":0,"overallScore":100},"metadata":{"tier3Time":0,)"
            R"("converged":true,"repairIterations":0,"relaxationLevel":0,"constraintsRelaxed":[],)"
            R"("fallbackUsed":false}})");
}

// A refusal that quotes a value of the request quotes it short, however long
// the value: a pinned chord of a million characters, a preset id as long.
TEST(PlanningPipeline, RefusalsQuoteLongValuesShort) {
  const std::string long_text(1000000, 'Q');
  auto pinned = request("close-harmony", 3, four_notes(), "above");
  pinned.input.styleProfile.voiceLeading.neuralVoicingEnabled = false;
  pinned.pinnedChords = {pin(long_text, 0)};
  const std::string chord_refusal = outcome(api::plan_pipeline(pinned));
  EXPECT_EQ(chord_refusal, "pinned chord \"" + long_text.substr(0, 120) +
                               "\u2026\" is not in the engine's vocabulary; it cannot be voiced");
  const auto generated = api::plan_generate(pinned);
  ASSERT_FALSE(generated.ok());
  EXPECT_EQ(generated.error(), chord_refusal);

  auto neural = request("close-harmony", 3, four_notes(), "above");
  neural.input.styleProfile.voiceLeading.neuralVoicingEnabled = true;
  neural.input.preset = long_text;
  const std::string preset_refusal = outcome(api::plan_pipeline(neural));
  EXPECT_EQ(preset_refusal.rfind("plan_pipeline: preset '" + long_text.substr(0, 120) + "\u2026' has neuralVoicingEnabled", 0),
            0u)
      << preset_refusal.substr(0, 300);
  EXPECT_LT(preset_refusal.size(), 400u);
}

TEST(PlanningPipeline, RefusalsComeInTheirOrderWithTheirTexts) {
  struct Case {
    const char* what;
    bool neural;
    std::vector<api::PinnedSkeletonChord> pins;
    bool seeded;
    std::string expected;
  };
  const Case cases[] = {
      {"neural voicing before everything", true, {pin("XYZ", 0)}, false, kNeural},
      {"pinned chord before the seed", false, {pin("IV", 0), pin("XYZ", 2)}, false,
       "pinned chord \"XYZ\" is not in the engine's vocabulary; it cannot be voiced"},
      {"first unknown chord is named", false, {pin("Q1", 0), pin("Q2", 2)}, true,
       "pinned chord \"Q1\" is not in the engine's vocabulary; it cannot be voiced"},
      {"quoted form escapes", false, {pin("a\"b\\c\td\n", 0)}, true,
       "pinned chord \"a\\\"b\\\\c\\td\\n\" is not in the engine's vocabulary; it cannot be voiced"},
      {"known pins, no seed", false, {pin("IV", 0), pin("V7", 2)}, false, kUnseeded},
      {"neural voicing switched off", false, {}, false, kUnseeded},
      {"everything in order", false, {pin("IV", 0)}, true, "ok"},
  };
  for (const Case& c : cases) {
    auto r = request("close-harmony", 3, four_notes(), "above");
    if (c.neural) r.input.styleProfile.voiceLeading.neuralVoicingEnabled = true;
    if (!c.neural) r.input.styleProfile.voiceLeading.neuralVoicingEnabled = false;
    r.pinnedChords = c.pins;
    if (!c.seeded) r.seed.reset();
    EXPECT_EQ(outcome(api::plan_pipeline(r)), c.expected) << c.what;
  }
}

TEST(PlanningPipeline, ValidationComesFirst) {
  auto r = request("basic-triads", 7, {note(60, 0)});
  r.seed.reset();
  EXPECT_EQ(outcome(api::plan_pipeline(r)), "voiceCount must be at most 6");
}

TEST(PlanningPipeline, ChordGridOverTheLimitIsRefusedBeforePlanning) {
  const std::string refused = "the chord grid would have more than 100000 positions: a chord every 2 beats from the first note's start to the last note's start + duration";
  // 200001 beats at two beats per chord: 100001 grid positions.
  auto r = request("basic-triads", 3, {note(60, 0), note(62, 1, 200000)});
  r.input.skeletonMode = "segment";
  r.seed.reset();
  EXPECT_EQ(outcome(api::plan_pipeline(r)), refused);
  // One beat shorter fits, and the request goes on to the seed check.
  r.input.melodyNotes.back().duration = 199999;
  EXPECT_EQ(outcome(api::plan_pipeline(r)), kUnseeded);
  // The melody-aligned mode is bounded the same way: its per-beat tension
  // curve spans the whole melody.
  r.input.melodyNotes.back().duration = 1e9;
  r.input.skeletonMode = "melody-aligned";
  EXPECT_EQ(outcome(api::plan_pipeline(r)), refused);
}

// The tension curve holds one value per beat from beat 0, so a few notes far
// along the timeline, which the chord grid (counted from the first note)
// lets through, are refused by the curve's own bound instead of filling
// memory; a melody ending at the bound goes on. Both skeleton modes, by the
// plan and by a generation.
TEST(PlanningPipeline, MelodyFarAlongTheTimelineIsRefusedByTheCurveBound) {
  const std::string refused = "the tension curve would have more than 1000000 values: one a beat up to the last note's start + duration";
  struct Case {
    const char* what;
    double start;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a line starting at beat 1e9", 1e9, refused},
      {"one beat past the bound", 1000000 - 1, refused},
      {"ending at the bound", 1000000 - 2, kUnseeded},
  };
  for (const char* mode : {"segment", "melody-aligned"}) {
    for (const Case& c : cases) {
      std::vector<harmony_core::types::Note> notes = {note(60, c.start, 1), note(62, c.start + 1, 1)};
      auto r = request("basic-triads", 1, notes);
      r.input.skeletonMode = mode;
      r.seed.reset();
      EXPECT_EQ(outcome(api::plan_pipeline(r)), c.expected) << c.what << " / " << mode;
      if (c.expected == refused) {
        const auto generated = api::plan_generate(r);
        EXPECT_EQ(generated.ok() ? "ok" : generated.error(), refused) << c.what << " / " << mode;
      }
    }
  }
}

// Past the bound of melody notes a request is refused before anything else
// is asked of it, by the pipeline, by a generation and by a plan alone,
// however the notes lie; at the bound the next check (here the chord grid's,
// under a last note that reaches far) is the one that answers.
TEST(PlanningPipeline, MelodyOverTheNoteBoundIsRefusedFirst) {
  const std::string too_many = "the melody has more than 100000 notes";
  const std::string long_grid = "the chord grid would have more than 100000 positions: a chord every 2 beats from the first note's start to the last note's start + duration";
  for (const bool together : {true, false}) {
    std::vector<harmony_core::types::Note> notes;
    for (int i = 0; i < 100001; ++i) notes.push_back(note(60 + i % 12, together ? 0 : i * 0.1, 0.1));
    notes.back().duration = 300000;
    auto r = request("basic-triads", 3, notes);
    r.input.skeletonMode = "segment";
    api::PlanSkeletonRequest plan;
    plan.melodyNotes = notes;
    plan.scalePitchClasses = r.input.scalePitchClasses;
    plan.skeletonMode = "segment";
    EXPECT_EQ(outcome(api::plan_pipeline(r)), too_many) << together;
    const auto generated = api::plan_generate(r);
    EXPECT_EQ(generated.ok() ? "ok" : generated.error(), too_many) << together;
    const auto planned = api::plan_tier1_skeleton(plan);
    EXPECT_EQ(planned.ok() ? "ok" : planned.error(), too_many) << together;
    // One note fewer is within the bound.
    r.input.melodyNotes.erase(r.input.melodyNotes.begin());
    r.input.melodyPitches.erase(r.input.melodyPitches.begin());
    plan.melodyNotes.erase(plan.melodyNotes.begin());
    EXPECT_EQ(outcome(api::plan_pipeline(r)), long_grid) << together;
    const auto generated_at_bound = api::plan_generate(r);
    EXPECT_EQ(generated_at_bound.ok() ? "ok" : generated_at_bound.error(), long_grid) << together;
    const auto planned_at_bound = api::plan_tier1_skeleton(plan);
    EXPECT_EQ(planned_at_bound.ok() ? "ok" : planned_at_bound.error(), long_grid) << together;
  }
}

// A melody holds at most one phrase boundary per note and none past its end
// (or without a position); past either a request is refused by the
// pipeline, by a generation and by a plan alone, whose melody-aligned
// configuration may carry boundaries of its own. Boundaries that name no
// note, lie before the melody, come out of order or twice are planned
// around, in both skeleton modes.
TEST(PlanningPipeline, PhraseBoundariesAreBoundedByTheMelody) {
  using harmony_core::engine::cadence_detector::PhraseBoundary;
  const std::string too_many = "the phrases have more boundaries than the melody has notes";
  const std::string past_end = "a phrase boundary's position lies past the end of the melody";
  const auto at = [](double index, double position) { return PhraseBoundary{index, position, "strong"}; };
  struct Case {
    const char* what;
    std::vector<PhraseBoundary> phrases;
    std::string expected;
  };
  // Four notes over beats 0 to 4.
  const Case cases[] = {
      {"one per note", {at(0, 0), at(1, 1), at(2, 2), at(3, 3)}, "ok"},
      {"one more than the notes", {at(0, 0), at(1, 1), at(2, 2), at(3, 3), at(3, 3.5)}, too_many},
      {"at the melody's end", {at(3, 4)}, "ok"},
      {"just past the end", {at(3, 4.5)}, past_end},
      {"far past the end", {at(1, 1), at(3, 1e300)}, past_end},
      {"no position", {at(3, std::nan(""))}, past_end},
      {"note indices outside the melody", {at(-1, 1), at(2.5, 2), at(4, 3), at(1e300, 3.5)}, "ok"},
      {"before the melody", {at(0, -3), at(1, -1e300)}, "ok"},
      {"out of order and twice", {at(3, 3), at(1, 1), at(3, 3), at(1, 1)}, "ok"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"melody-aligned", "segment"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode);
      auto r = request("basic-triads", 3, four_notes());
      r.input.skeletonMode = mode;
      r.phrases = c.phrases;
      EXPECT_EQ(outcome(api::plan_pipeline(r)), c.expected);
      const auto generated = api::plan_generate(r);
      EXPECT_EQ(generated.ok() ? "ok" : generated.error(), c.expected);

      api::PlanSkeletonRequest plan;
      plan.melodyNotes = four_notes();
      plan.scalePitchClasses = r.input.scalePitchClasses;
      plan.skeletonMode = mode;
      plan.melodyAlignedConfig.emplace();
      plan.phrases = c.phrases;
      const auto planned = api::plan_tier1_skeleton(plan);
      EXPECT_EQ(planned.ok() ? "ok" : planned.error(), c.expected);
      plan.phrases.clear();
      plan.melodyAlignedConfig->phrases = c.phrases;
      const auto configured = api::plan_tier1_skeleton(plan);
      EXPECT_EQ(configured.ok() ? "ok" : configured.error(), c.expected);
    }
  }
  // An empty melody is answered without a plan, whatever boundaries it brings.
  auto empty = request("basic-triads", 3, {});
  empty.phrases = {at(0, 0), at(1, 9)};
  const auto answered = api::plan_pipeline(empty);
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered->route, "empty-melody");
  EXPECT_TRUE(api::plan_generate(empty).ok());
}

TEST(PlanningPipeline, SameRequestGivesTheSameResponseAndLeavesTheCallersRecord) {
  const auto r = request("basic-triads", 3, four_notes(), "both");
  const auto before = r;
  const auto a = api::plan_pipeline(r);
  const auto b = api::plan_pipeline(r);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(tsr::json::to_json_text(a.value()), tsr::json::to_json_text(b.value()));
  EXPECT_EQ(a->draws, b->draws);
  EXPECT_EQ(r, before);  // the defaults step ran on a private copy
  EXPECT_FALSE(r.input.vl_stage.has_value());
}

TEST(PlanningPipeline, ReportsPlanningAndRouteStagesOnlyForAMelody) {
  std::vector<progress::GenerateStage> stages;
  const auto run = [&](const api::PlanPipelineRequest& r) {
    stages.clear();
    return progress::with_progress([&](progress::GenerateStage s) { stages.push_back(s); },
                                   [&] { return api::plan_pipeline(r); });
  };
  ASSERT_TRUE(run(request("basic-triads", 3, four_notes())).ok());
  // The default route reports its refinement stage too.
  EXPECT_EQ(stages, (std::vector{progress::GenerateStage::PlanningConfigured, progress::GenerateStage::RunningRoute,
                                 progress::GenerateStage::Refining}));
  ASSERT_TRUE(run(request("basic-triads", 3, {})).ok());
  EXPECT_TRUE(stages.empty());
  auto unseeded = request("basic-triads", 3, four_notes());
  unseeded.seed.reset();
  ASSERT_FALSE(run(unseeded).ok());
  EXPECT_EQ(stages, (std::vector{progress::GenerateStage::PlanningConfigured}));
}
