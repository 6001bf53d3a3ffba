/*
 * Runs the tier-1 planning pipeline on small hand-built requests and checks the telemetry, tension
 * curve, cadences and chord skeleton that come back. The helpers build a C major melody and feed
 * it in with phrase boundaries and a detection record given by the test, so results don't depend
 * on detecting phrases. Expected values are either written out or obtained by calling the
 * underlying planning step directly with the same input. The applied plan and the final-note chord
 * are kept outside the returned result, so the tests that read them first seed or clear them. The
 * closing tests call the bass-pass predicate and the chord pinning directly, without the pipeline.
 */
#include "planning/tier1_orchestrator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "planning/harmonic_skeleton_ending.hpp"
#include "planning/harmonic_skeleton_generators.hpp"
#include "request/defaults.hpp"
#include "request/input_adapter.hpp"
#include "tessiro/json/record.hpp"

namespace t1 = harmony_core::engine::tier1_orchestrator;
namespace hs = harmony_core::engine::harmonic_skeleton;
namespace cd = harmony_core::engine::cadence_detector;
namespace defaults = harmony_core::engine::defaults;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::types::Note;
using hs::SkeletonChord;

namespace {

const std::vector<double> kCMajor = {0, 2, 4, 5, 7, 9, 11};

Note note(double pitch, double start, double duration = 1) {
  Note n;
  n.pitch = pitch;
  n.start = start;
  n.duration = duration;
  return n;
}

// Note i starts at beat i and lasts one beat, so the number of pitches is also the melody's length
// in beats. Seven pitches therefore give seven tension points in the tests below.
OracleInput request_of(std::vector<double> pitches, const std::string& preset = "basic-triads",
                       const std::string& mode = "segment") {
  OracleInput r;
  for (std::size_t i = 0; i < pitches.size(); ++i) r.melodyNotes.push_back(note(pitches[i], static_cast<double>(i)));
  r.scalePitchClasses = kCMajor;
  r.style = "pop";
  r.preset = preset;
  r.skeletonMode = mode;
  r.voiceCount = 3;
  r.placement = "above";
  return r;
}

// With melodies from request_of the note index and the beat position are the same number, which is
// why callers pass the same value twice.
cd::PhraseBoundary boundary(double note_index, double position, const std::string& type = "strong") {
  cd::PhraseBoundary b;
  b.noteIndex = note_index;
  b.position = position;
  b.type = type;
  return b;
}

// Recognisable values, so that PlannerModeInTheTelemetry can check that method, confidence and
// loaded flag arrive in the telemetry unchanged.
const t1::RecordedPhraseDetection kDetection{"recorded", 0.75, true};

// Leaving out the phrases passes an empty list, which makes the pipeline use the default tension
// curve and plan no cadences.
t1::Tier1Result run(const OracleInput& request, const t1::Tier1Config& config = {},
                    std::vector<cd::PhraseBoundary> phrases = {}) {
  return t1::run_tier1_pipeline_recorded(request, config, std::move(phrases), kDetection);
}

// Function, fit and chord tone are set to values that differ from what the pins in the first
// pinning test write ("predominant", 1.0, "root"), so an overwritten chord can be told from an
// untouched one.
SkeletonChord chord_at(double position, const std::string& symbol) {
  SkeletonChord c;
  c.position = position;
  c.chord = symbol;
  c.function = "tonic";
  c.melodyFit = 0.5;
  c.melodyChordTone = "third";
  c.melodyNoteDuration = 1;
  return c;
}

}  // namespace

TEST(BuildPlanningTelemetry, CopiesTheDetectionAndCounts) {
  // The four counts are all different, so swapping two of them would show: 3 phrases, 2 cadences,
  // 4 skeleton chords and 5 tension points, in that argument order.
  const t1::Tier1PlanningTelemetry telemetry =
      t1::build_planning_telemetry("greedy-local-fill", "heuristic", false, 0.5, 3, 2, 4, 5, true, false);
  // Comparing the whole text also fixes the key order and fails if a field is added, renamed or
  // dropped.
  EXPECT_EQ(tsr::json::to_json_text(telemetry),
            R"({"plannerMode":"greedy-local-fill","phraseDetectionMethod":"heuristic","phraseModelLoaded":false,)"
            R"("phraseDetectionConfidence":0.5,"plannerDiagnostics":{"cadenceCount":2,"phraseCount":3,)"
            R"("skeletonChordCount":4,"tensionPointCount":5,"usedMelodyAlignedSkeleton":true,)"
            R"("usedNeuralProposals":false}})");
}

TEST(Tier1Pipeline, PlannerModeInTheTelemetry) {
  const OracleInput segment = request_of({60, 64, 67, 65, 64, 62, 60});
  OracleInput aligned = segment;
  aligned.skeletonMode = "melody-aligned";
  t1::Tier1Config planner;
  planner.plannerMode = "phrase-sequence-planner";
  struct Case {
    const OracleInput* request;
    t1::Tier1Config config;
    const char* mode;
    bool aligned;
  };
  // A planner mode set in the configuration wins over the name derived from the skeleton mode, yet
  // usedMelodyAlignedSkeleton still follows the request. The cases hold pointers to the two
  // requests above, which must outlive the loop.
  const std::vector<Case> cases = {
      {&segment, {}, "greedy-local-fill", false},
      {&segment, planner, "phrase-sequence-planner", false},
      {&aligned, {}, "melody-aligned-skeleton", true},
      {&aligned, planner, "phrase-sequence-planner", true},
  };
  for (const Case& c : cases) {
    const t1::Tier1Result result = run(*c.request, c.config);
    EXPECT_EQ(result.planning.plannerMode, c.mode);
    EXPECT_EQ(result.planning.plannerDiagnostics.at("usedMelodyAlignedSkeleton"), tsr::json::Value(c.aligned));
    EXPECT_EQ(result.planning.plannerDiagnostics.at("usedNeuralProposals"), tsr::json::Value(false));
    EXPECT_EQ(result.planning.phraseDetectionMethod, "recorded");
    EXPECT_TRUE(result.planning.phraseModelLoaded);
    EXPECT_EQ(result.planning.phraseDetectionConfidence, 0.75);
    // The seven one-beat notes get a chord each when the skeleton is melody-aligned, but only four
    // chords in segment mode.
    EXPECT_EQ(result.harmonicSkeleton.skeleton.size(), c.aligned ? 7u : 4u);
    // The cast settles which integer type Value is built from, since size_t need not be the same
    // type as uint64_t on every platform.
    EXPECT_EQ(result.planning.plannerDiagnostics.at("skeletonChordCount"),
              tsr::json::Value(static_cast<std::uint64_t>(result.harmonicSkeleton.skeleton.size())));
  }
}

TEST(Tier1Pipeline, WithoutPhrasesUsesTheDefaultTensionCurve) {
  const t1::Tier1Result result = run(request_of({60, 62, 64, 65, 67, 65, 64}));
  EXPECT_TRUE(result.phrases.empty());
  EXPECT_TRUE(result.cadences.cadences.empty());
  EXPECT_EQ(result.tensionCurve, t1::compute_default_tension_curve("pop", 7));
  EXPECT_EQ(result.tensionCurve.size(), 7u);
  EXPECT_EQ(result.planning.plannerDiagnostics.at("phraseCount"), tsr::json::Value(std::uint64_t{0}));
  EXPECT_EQ(result.planning.plannerDiagnostics.at("tensionPointCount"), tsr::json::Value(std::uint64_t{7}));
  // The request passed to run was a temporary, so the same melody is built again here. An empty
  // skeleton would make the expected range that of no notes at all.
  EXPECT_EQ(result.melodyRange, t1::analyze_melody_range(result.harmonicSkeleton.skeleton.empty()
                                                             ? std::vector<Note>{}
                                                             : request_of({60, 62, 64, 65, 67, 65, 64}).melodyNotes));
}

TEST(Tier1Pipeline, PhrasesComeBackWithTheirCadences) {
  const OracleInput request = request_of({60, 64, 67, 65, 64, 62, 60, 67, 65, 64, 62, 60});
  // The boundaries point at note 5 (a D) and note 11, the closing C.
  const std::vector<cd::PhraseBoundary> phrases = {boundary(5, 5), boundary(11, 11)};
  const t1::Tier1Result result = run(request, {}, phrases);
  EXPECT_EQ(result.phrases, phrases);
  // This checks that the pipeline passes its melody, phrases and scale to the cadence planner
  // unaltered; the next line makes sure the match isn't between two empty plans.
  EXPECT_EQ(result.cadences, cd::plan_cadences(request.melodyNotes, phrases, kCMajor));
  EXPECT_FALSE(result.cadences.cadences.empty());
  EXPECT_EQ(result.planning.plannerDiagnostics.at("phraseCount"), tsr::json::Value(std::uint64_t{2}));
  EXPECT_EQ(result.planning.plannerDiagnostics.at("cadenceCount"),
            tsr::json::Value(static_cast<std::uint64_t>(result.cadences.cadences.size())));
  EXPECT_FALSE(result.tensionCurve.empty());
}

TEST(Tier1Pipeline, ChromaticRatio) {
  // Of C, C sharp and D only pitch class 1 is outside the scale, so one note in three counts. A
  // third has no exact binary form, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(run(request_of({60, 61, 62})).chromaticRatio, 1.0 / 3.0);
  // Pitch 60.5 is not rounded to a scale note: it matches no pitch class and counts as chromatic,
  // giving 1 of 2.
  EXPECT_EQ(run(request_of({60.5, 62})).chromaticRatio, 0.5);
  OracleInput no_scale = request_of({60, 62});
  // With an empty scale no note can belong to it, so the ratio is 1 and not 0.
  no_scale.scalePitchClasses.clear();
  EXPECT_EQ(run(no_scale).chromaticRatio, 1.0);
}

TEST(Tier1Pipeline, ResolvesTheFinalCadence) {
  if (defaults::switches::no_ending_resolve()) GTEST_SKIP() << "QV_NO_ENDING_RESOLVE is set";
  // F G A F D C: the grid plans IV IV V; the final C ends on I, with the D
  // before it under V.
  const OracleInput request = request_of({65, 67, 69, 65, 62, 60});
  // The plan before any ending is resolved, taken straight from the generator as the baseline for
  // the comparisons below.
  const std::vector<SkeletonChord> planned =
      hs::generate_harmonic_skeleton(request.melodyNotes, {}, {}, kCMajor, {}).skeleton;
  ASSERT_EQ(planned.size(), 3u);
  ASSERT_EQ(planned[2].chord, "V");
  const t1::Tier1Result result = run(request);
  const std::vector<SkeletonChord>& chords = result.harmonicSkeleton.skeleton;
  ASSERT_EQ(chords.size(), 3u);
  EXPECT_EQ(chords[0].chord, planned[0].chord);
  // The resolution changes the last two chords, IV V to V I, and leaves the first as planned.
  EXPECT_EQ(chords[1].chord, "V");
  EXPECT_EQ(chords[2].chord, "I");
  // Extensions reach the resolution through the configuration; a pedal bass
  // keeps the planned ending.
  t1::Tier1Config extended;
  extended.useExtensions = true;
  EXPECT_EQ(run(request, extended).harmonicSkeleton.skeleton.back().chord, "IMaj7");
  OracleInput pedal = request;
  pedal.preset = "pedal-bass";
  EXPECT_EQ(run(pedal).harmonicSkeleton.skeleton, planned);
}

TEST(Tier1Pipeline, PublishesTheAppliedPlanOnEveryRun) {
  // A stale plan is planted first, so an empty value after the run proves that a segment run
  // clears it and not merely that none was ever set.
  hs::publish_applied_plan(hs::AppliedPlan{{0, "V/V"}});
  run(request_of({60, 62, 64}));
  EXPECT_EQ(hs::applied_plan(), std::nullopt);

  // Planted again because the run above cleared it.
  hs::publish_applied_plan(hs::AppliedPlan{{0, "V/V"}});
  const t1::Tier1Result aligned = run(request_of({60, 62, 64}, "basic-triads", "melody-aligned"));
  if (hs::applied_dominants_enabled()) {
    ASSERT_TRUE(hs::applied_plan().has_value());
    // The published plan must have as many entries as this run's skeleton has chords.
    EXPECT_EQ(hs::applied_plan()->size(), aligned.harmonicSkeleton.skeleton.size());
  } else {
    EXPECT_EQ(hs::applied_plan(), std::nullopt);
  }
}

TEST(Tier1Pipeline, FinalNoteChordFollowsThePreset) {
  if (!hs::final_note_chord_enabled()) GTEST_SKIP() << "QV_NO_FINAL_NOTE_CHORD is set";
  // A held bar of C with a short closing D loses the D.
  OracleInput request = request_of({}, "basic-triads", "melody-aligned");
  // The notes cover beats 0 to 8 without gaps; the closing D takes only the last half beat, from
  // 7.5.
  request.melodyNotes = {note(60, 0, 2), note(64, 2, 2), note(60, 4, 3.5), note(62, 7.5, 0.5)};
  request.harmonicPace = "held";
  // The final-note chord outlives a run, so one left by an earlier test could otherwise satisfy
  // the check below.
  hs::clear_final_note_chord();
  run(request);
  EXPECT_TRUE(hs::take_final_note_chord().has_value());
  request.preset = "pedal-bass";
  run(request);
  EXPECT_FALSE(hs::take_final_note_chord().has_value());
  // The preset is put back so that the skeleton mode is the only difference from the first run.
  request.preset = "basic-triads";
  request.skeletonMode = "segment";
  run(request);
  EXPECT_FALSE(hs::take_final_note_chord().has_value());
}

TEST(TuneBassPassApplies, PresetLaneAndPlacement) {
  struct Case {
    const char* what;
    const char* preset;
    std::optional<bool> lane;
    std::optional<std::string> lane_mode;
    std::optional<std::string> placement;
    double voices;
    bool applies;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // "two-plus" needs a rounded voice count of at least 2, so 1.5 passes and NaN fails.
  // "two-plus-no-fc2" raises that to three voices for basic triads but accepts two for four-part.
  // "extended" accepts a single voice, and takes placement "both" with basic triads but not with
  // four-part. A missing placement rules the pass out, while a missing lane mode does not, even
  // with 0 voices.
  const std::vector<Case> cases = {
      {"lane off", "basic-triads", false, "two-plus", "above", 3, false},
      {"lane unset", "basic-triads", std::nullopt, "two-plus", "above", 3, false},
      {"other preset", "close-harmony", true, "two-plus", "above", 3, false},
      {"two-plus", "four-part-satb", true, "two-plus", "above", 2, true},
      {"two-plus, one voice", "four-part-satb", true, "two-plus", "above", 1, false},
      {"two-plus, 1.5 voices round to 2", "four-part-satb", true, "two-plus", "above", 1.5, true},
      {"two-plus, NaN voices", "four-part-satb", true, "two-plus", "above", kNaN, false},
      {"two-plus, below", "four-part-satb", true, "two-plus", "below", 3, false},
      {"no-fc2, two basic triads", "basic-triads", true, "two-plus-no-fc2", "above", 2, false},
      {"no-fc2, three basic triads", "basic-triads", true, "two-plus-no-fc2", "above", 3, true},
      {"no-fc2, two four-part", "four-part-satb", true, "two-plus-no-fc2", "above", 2, true},
      {"extended, one voice both", "basic-triads", true, "extended", "both", 1, true},
      {"extended, one voice below", "basic-triads", true, "extended", "below", 1, false},
      {"extended, above", "four-part-satb", true, "extended", "above", 1, true},
      {"extended, both four-part", "four-part-satb", true, "extended", "both", 1, false},
      {"registered", "basic-triads", true, "registered", "above", 1, true},
      {"no lane mode", "basic-triads", true, std::nullopt, "above", 0, true},
      {"no placement", "basic-triads", true, std::nullopt, std::nullopt, 3, false},
  };
  for (const Case& c : cases) {
    OracleInput request = request_of({60}, c.preset);
    request.tune_bass_lane = c.lane;
    request.lane_mode = c.lane_mode;
    // Assigned even when empty, because request_of has already set the placement to "above".
    request.placement = c.placement;
    request.voiceCount = c.voices;
    EXPECT_EQ(t1::tune_bass_pass_applies(request), c.applies) << c.what;
  }
}

TEST(TuneBassPassApplies, NeverWithTheDefaultLanes) {
  for (const char* preset : {"basic-triads", "four-part-satb"}) {
    for (const double voices : {1.0, 2.0, 3.0, 4.0}) {
      OracleInput request = request_of({60}, preset);
      // The voice count goes in before the fill, so the defaults are filled into a request that
      // already carries it.
      request.voiceCount = voices;
      defaults::fill_1_1_with(request, defaults::Off{});
      EXPECT_FALSE(t1::tune_bass_pass_applies(request)) << preset << " " << voices;
    }
  }
}

TEST(ApplyUserPinnedChords, LastChordAtOrBeforeThePin) {
  const std::vector<SkeletonChord> skeleton = {chord_at(1, "I"), chord_at(3, "IV"), chord_at(5, "V")};
  std::vector<SkeletonChord> chords = skeleton;
  // The pin at 0.5 lies before the first chord at 1, so there is no chord to fix and the plan
  // stays as it was.
  t1::apply_user_pinned_chords(chords, std::vector<hs::PinnedSkeletonChord>{{"ii", 0.5}});
  EXPECT_EQ(chords, skeleton);

  // Pins are applied in list order. Those at 3.5 and 4.9 both land on the chord at 3, where "ii"
  // replaces "vi" although that chord is already locked; the pin at 9 lands on the last chord, at
  // 5.
  t1::apply_user_pinned_chords(chords, std::vector<hs::PinnedSkeletonChord>{{"vi", 3.5}, {"ii", 4.9}, {"V7", 9}});
  EXPECT_EQ(chords[0], skeleton[0]);
  EXPECT_EQ(chords[1].chord, "ii");
  EXPECT_EQ(chords[1].function, "predominant");
  EXPECT_TRUE(chords[1].isLocked);
  EXPECT_EQ(chords[1].melodyFit, 1.0);
  EXPECT_EQ(chords[1].melodyChordTone, "root");
  // The chord keeps its own start and note duration; the pin's position only selects it.
  EXPECT_EQ(chords[1].position, 3);
  EXPECT_EQ(chords[1].melodyNoteDuration, 1);
  EXPECT_EQ(chords[2].chord, "V7");
  EXPECT_TRUE(chords[2].isLocked);

  // Exactly on a chord's position.
  t1::apply_user_pinned_chords(chords, std::vector<hs::PinnedSkeletonChord>{{"iii", 1}});
  EXPECT_EQ(chords[0].chord, "iii");
  std::vector<SkeletonChord> none;
  t1::apply_user_pinned_chords(none, std::vector<hs::PinnedSkeletonChord>{{"I", 0}});
  EXPECT_TRUE(none.empty());
}

// Of chords sharing a position the last is pinned, in a plan in time order
// (searched by halves) as in one out of order (searched from its end).
TEST(ApplyUserPinnedChords, TheLastOfEqualPositionsAndPlansOutOfOrder) {
  struct Case {
    const char* what;
    std::vector<double> positions;
    double pin;
    int pinned;  // index of the chord the pin fixes, -1 for none
  };
  // For positions 5, 1, 3 and a pin at 4, the search from the end stops at once on 3, index 2. For
  // 5, 9, 7 and a pin at 6 it passes 7 and 9 and reaches 5, index 0.
  const std::vector<Case> cases = {
      {"two at the pin", {1, 3, 3, 5}, 3, 2},
      {"two before the pin", {1, 3, 3, 5}, 4, 2},
      {"two at the start, pin on them", {1, 1, 3}, 1, 1},
      {"before all of them", {1, 1, 3}, 0.5, -1},
      {"after all of them", {1, 1, 3}, 7, 2},
      {"out of order, from the end", {5, 1, 3}, 4, 2},
      {"out of order, only the first", {5, 9, 7}, 6, 0},
      {"out of order, none", {5, 9, 7}, 4, -1},
  };
  for (const Case& c : cases) {
    std::vector<SkeletonChord> chords;
    for (const double p : c.positions) chords.push_back(chord_at(p, "I"));
    t1::apply_user_pinned_chords(chords, std::vector<hs::PinnedSkeletonChord>{{"IV", c.pin}});
    for (std::size_t i = 0; i < chords.size(); ++i) {
      // Every chord is checked, so locking a second one fails too. The index is cast to int
      // because the expected value may be -1, which would turn into a huge number in an unsigned
      // comparison.
      EXPECT_EQ(chords[i].isLocked, static_cast<int>(i) == c.pinned) << c.what << " chord " << i;
    }
  }
}
