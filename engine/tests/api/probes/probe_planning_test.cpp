/*
 * Drives the planning probes on cadences, melody analyses, skeleton generators and the skeleton
 * planner, and tests directly the dependency context that gives the planner its candidates and
 * scores. A table case is parsed, looked up in the registry by name and run, and its answer or
 * error is compared as text, so member order, digits and wording count. Where the expected value
 * has to be computed, as with a fit rebuilt from the chord prior, the test runs the probe itself
 * and reads the answer. The last tests build their input in code, because JSON text cannot hold
 * NaN or an infinity.
 */
#include "api/probes/planning_probes.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "api/probes/dependency_context.hpp"
#include "api/probes/registry.hpp"
#include "harmony_core/types.hpp"
#include "planning/chord_prior.hpp"
#include "tessiro/json/parse.hpp"

using harmony_core::api::probe_registry;
using tsr::json::Value;
namespace ctx = harmony_core::api::dependency_context;
namespace prior = harmony_core::engine::chord_prior;

namespace {

// Unwraps without a check, so the text has to be valid JSON; refusals tested here come from the
// probes, not from the parser.
Value json(const std::string& text) { return tsr::json::parse(text).value(); }

// The common tail of the refusals of non-finite numbers; the tests put the probe, the place and
// the number in front of it.
const std::string kFiniteOnly = " — the JSON boundary is finite-only by contract";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty answer marks a case that must fail, so a success is written with its JSON text, even
// for an empty list, which is "[]".
struct ProbeCase {
  const char* probe;
  std::string input;
  std::string answer;        // the answer's JSON text when it succeeds
  std::string failure = "";  // the error text when it fails (answer empty)
};

// An unregistered name becomes an error result instead of a call through an empty optional. A case
// that expects a refusal still catches it, since the error text differs.
tsr::Result<Value> run(const char* probe, Value input) {
  const auto fn = probe_registry(probe);
  if (!fn) return tsr::error(std::string("not registered: ") + probe);
  return (*fn)(std::move(input));
}

// The ASSERTs return from this helper alone: a case with the wrong outcome skips the rest of its
// list, but the calling test goes on after it. A mere difference in text is an EXPECT, and the
// later cases still run.
void run_cases(std::initializer_list<ProbeCase> cases) {
  for (const ProbeCase& c : cases) {
    auto r = run(c.probe, json(c.input));
    const std::string what = std::string(c.probe) + " " + c.input;
    if (!c.answer.empty()) {
      ASSERT_TRUE(r.ok()) << what << ": " << r.error();
      EXPECT_EQ(tsr::json::to_string(r.value()), c.answer) << what;
    } else {
      ASSERT_FALSE(r.ok()) << what;
      EXPECT_EQ(r.error(), c.failure) << what;
    }
  }
}

// Folds answer and error into one string so that two runs can be compared directly. The prefix
// keeps an error from being taken for an answer.
std::string answer_of(const char* probe, const std::string& input) {
  auto r = run(probe, json(input));
  return r.ok() ? tsr::json::to_string(r.value()) : "error: " + r.error();
}

// Pitch classes of C major with the tonic first; probes that take no tonic of their own read it
// from the first element.
const std::string kMajor = "[0,2,4,5,7,9,11]";
// G F E D C: five notes over eight beats.
const std::string kMelody =
    R"([{"pitch":67,"start":0,"duration":1},{"pitch":65,"start":1,"duration":1},{"pitch":64,"start":2,"duration":2},)"
    R"({"pitch":62,"start":4,"duration":1},{"pitch":60,"start":5,"duration":3}])";
// Goes with the melody above: note 4 is its last one and starts at beat 5, so index and position
// name the same place.
const std::string kStrongEnd = R"([{"noteIndex":4,"position":5,"type":"strong"}])";

// ---- dependency context ----

TEST(ProbeDependencyContext, PriorStateOfASymbol) {
  struct Case {
    const char* symbol;
    double tonic;
    double degree;
    const char* quality;
  };
  const Case cases[] = {
      {"V", 0, 7, "maj"},
      {"ii", 0, 2, "min"},
      {"V", 5, 0, "maj"},
      {"vii\u00b0", 0, 11, "dim"},
      {"ii\u00f87", 0, 2, "min"},
      // Outside the vocabulary: the tonic's pitch class, quality by letter case.
      {"Xyz", 14, 2, "maj"},
      {"xyz", -1, 11, "min"},
      {"ii\u00d87", 0, 0, "maj"},  // a capital slashed O lower-cases to the vocabulary's ø
  };
  for (const Case& c : cases) {
    const prior::PriorChord state = ctx::prior_of(c.symbol, c.tonic);
    EXPECT_EQ(state.degree, c.degree) << c.symbol;
    EXPECT_EQ(state.quality, c.quality) << c.symbol;
  }
}

// The pitches become notes that sound together at the given position, one beat long whatever the
// duration argument says. That argument sets the context's own melody note duration, where an
// empty optional means none is known.
ctx::ProbeContext context_at(double position, std::optional<double> duration, std::vector<double> pitches = {}) {
  ctx::ProbeContext context;
  context.position = position;
  context.melody_note_duration = duration;
  for (const double p : pitches) context.melody_notes.push_back({p, position, 1, {}, {}});
  return context;
}

TEST(ProbeDependencyContext, MelodyAlignedTermsFollowTheBeat) {
  ctx::ProbePlannerDeps deps = ctx::make_planner_deps({"I", "V7"}, true, 0);
  // The three terms are called below, so the test stops here if one of them is unset.
  ASSERT_TRUE(deps.score_leading_tone_guard && deps.score_resolution_transition && deps.score_hold);
  EXPECT_FALSE(deps.score_metrical_onset_transition);
  struct Guard {
    const char* chord;
    double position;
    double expected;
  };
  const Guard guards[] = {{"V7", 0, -3}, {"V7", 2, -2.1}, {"V7", 1, -1.5}, {"V7", 0.5, -1.05},
                          {"I", 4, 1},   {"I", 6, 0.7},   {"V7", -2, -2.1}};
  for (const Guard& g : guards) {
    EXPECT_DOUBLE_EQ(deps.score_leading_tone_guard(context_at(g.position, 1), g.chord), g.expected)
        << g.chord << " at " << g.position;
  }
  // The previous context stays fixed while the position, the duration or a chord changes. V with V
  // costs 0.75 on beat 6 but 0.15 at 3.5, while IV with V earns 0.25 on beat 6 and 0.5 on the
  // downbeat. For the hold, an unknown duration scores 0.75 where two beats score 1, and a
  // lower-case i is not taken for I.
  const auto previous = context_at(5, 1);
  EXPECT_DOUBLE_EQ(deps.score_resolution_transition(previous, context_at(6, 1), "V", "V"), -0.75);
  EXPECT_DOUBLE_EQ(deps.score_resolution_transition(previous, context_at(6, 1), "IV", "V"), 0.25);
  EXPECT_DOUBLE_EQ(deps.score_resolution_transition(previous, context_at(0, 1), "IV", "V"), 0.5);
  EXPECT_DOUBLE_EQ(deps.score_resolution_transition(previous, context_at(3.5, 1), "V", "V"), -0.15);
  EXPECT_DOUBLE_EQ(deps.score_hold(previous, context_at(6, 2), "I", "V"), 1.0);
  EXPECT_DOUBLE_EQ(deps.score_hold(previous, context_at(6, 2), "i", "V"), 0.25);
  EXPECT_DOUBLE_EQ(deps.score_hold(previous, context_at(6, std::nullopt), "I", "V"), 0.75);
}

TEST(ProbeDependencyContext, LocalAndTransitionScoresComeFromImplicationAndPrior) {
  for (const bool melody_aligned : {false, true}) {
    ctx::ProbePlannerDeps deps = ctx::make_planner_deps({"V", "I"}, melody_aligned, 0);
    // These three terms are set exactly when the flag is on; the metrical onset term stays unset
    // either way.
    EXPECT_EQ(deps.score_leading_tone_guard == nullptr, !melody_aligned);
    EXPECT_EQ(deps.score_resolution_transition == nullptr, !melody_aligned);
    EXPECT_EQ(deps.score_hold == nullptr, !melody_aligned);
    EXPECT_FALSE(deps.score_metrical_onset_transition);
    EXPECT_TRUE(deps.detect_tendencies({}, {}).empty());
    // The same candidates everywhere, in the given order.
    EXPECT_EQ(deps.get_candidates(context_at(0, 1)), (std::vector<std::string>{"V", "I"}));
    EXPECT_EQ(deps.get_candidates(context_at(3, {})), (std::vector<std::string>{"V", "I"}));
  }
  // No candidates are given here, and none are needed: the scores are worked out from the symbol
  // passed in, not from the list.
  ctx::ProbePlannerDeps deps = ctx::make_planner_deps({}, false, 0);
  const prior::PriorChord tonic{0, "maj"};
  const prior::PriorChord dominant{7, "maj"};
  const prior::PriorChord subdominant{5, "maj"};
  // G (a tone of "V") on the downbeat: full implication; G# none.
  EXPECT_DOUBLE_EQ(deps.score_local("V", context_at(0, {}, {67})), 25 + prior::chord_strength_score(dominant));
  // 68 is not a tone of V, so the 25 points of implication drop out and the strength remains; a
  // context without notes gives the same kind of score for I.
  EXPECT_DOUBLE_EQ(deps.score_local("V", context_at(0, {}, {68})), prior::chord_strength_score(dominant));
  EXPECT_DOUBLE_EQ(deps.score_local("I", context_at(0, {}, {})), prior::chord_strength_score(tonic));
  // Without a previous chord there is no change to judge, so the score is exactly 0.
  EXPECT_EQ(deps.score_transition(std::nullopt, "V"), 0.0);
  EXPECT_EQ(deps.score_transition("V", "I"), prior::chord_transition_score(dominant, tonic));
  EXPECT_EQ(deps.score_transition("IV", "V"), prior::chord_transition_score(subdominant, dominant));
  // The prior state is the root's pitch class: in the key of F, "I" is state 5.
  ctx::ProbePlannerDeps in_f = ctx::make_planner_deps({}, false, 5);
  EXPECT_DOUBLE_EQ(in_f.score_local("I", context_at(0, {}, {})), prior::chord_strength_score(subdominant));
}

TEST(ProbeDependencyContext, EvaluationLookupIsExactWithADefault) {
  // One entry is enough to show that the key has to match whole: a longer symbol, another letter
  // case, a trailing space and an empty string all get the default, as does a lookup in an empty
  // table.
  ctx::EvaluationTable table;
  table.entries["V"] = {3, -6, -1};
  EXPECT_EQ(ctx::lookup_evaluation(table, "V"), (ctx::Tier1ChordPoolPolicyEvaluation{3, -6, -1}));
  for (const char* missing : {"V7", "v", "V ", ""}) {
    EXPECT_EQ(ctx::lookup_evaluation(table, missing), (ctx::Tier1ChordPoolPolicyEvaluation{-999, 0, 0})) << missing;
  }
  EXPECT_EQ(ctx::lookup_evaluation({}, "V"), (ctx::Tier1ChordPoolPolicyEvaluation{-999, 0, 0}));
}

// ---- cadences and melody analyses ----

TEST(ProbeCadenceDetector, RulesAndPlans) {
  // The scale 9, 11, 0 is minor because its third note lies 3 semitones over the first. Degrees
  // count from 1 and 0 means not in the scale: 62 mod 12 = 2 is the second note, 61 is none. A
  // preparation starts one chord length earlier for each chord before the last, so PAC at 8 with 2
  // beats starts at 8 - 2 * 2 = 4 and HC at 6, while PAC at 1 stops at 0. The plans follow the
  // same sum: 5 - 4 = 1, and 5 - 2 = 3 with one beat a chord.
  run_cases({
      {"cadenceDetector.isMinorScale", "[[]]", "false"},
      {"cadenceDetector.isMinorScale", "[[9,11,0,2,4,5,7]]", "true"},
      {"cadenceDetector.isMinorScale", "[" + kMajor + "]", "false"},
      {"cadenceDetector.isMinorScale", "[9,11,0]", "", "invalid type: integer `9`, expected a sequence"},
      // Pitch first, then the scale.
      {"cadenceDetector.getScaleDegree", "[62," + kMajor + "]", "2"},
      {"cadenceDetector.getScaleDegree", "[61," + kMajor + "]", "0"},
      {"cadenceDetector.getScaleDegree", "[5,[]]", "0"},
      {"cadenceDetector.getScaleDegree", "[" + kMajor + ",62]", "", "invalid type: sequence, expected f64"},
      // Position, type, beats per chord.
      {"cadenceDetector.calculatePreparationStart", R"([8,"PAC",2])", "4"},
      {"cadenceDetector.calculatePreparationStart", R"([8,"HC",2])", "6"},
      {"cadenceDetector.calculatePreparationStart", R"([1,"PAC",2])", "0"},
      {"cadenceDetector.calculatePreparationStart", R"(["PAC",8,2])", "",
       "invalid type: string \"PAC\", expected f64"},
      {"cadenceDetector.getCadenceChords", R"(["PAC",false])", R"(["ii","V","I"])"},
      {"cadenceDetector.getCadenceChords", R"(["HC",true])", R"(["iv","V"])"},
      {"cadenceDetector.getCadenceChords", R"(["pac",false])", "[]"},
      {"cadenceDetector.getCadenceChords", R"(["PAC"])", "", "invalid length 1, expected a tuple of size 2"},
      // A null beats per chord is the default of 2; the element must be there.
      {"cadenceDetector.planCadences", "[" + kMelody + "," + kStrongEnd + "," + kMajor + ",null]",
       R"({"cadences":[{"position":5,"type":"PAC","preparationStart":1,"requiredChords":["ii","V","I"]}],)"
       R"("isMinor":false,"tonic":0})"},
      {"cadenceDetector.planCadences", "[" + kMelody + "," + kStrongEnd + "," + kMajor + ",1]",
       R"({"cadences":[{"position":5,"type":"PAC","preparationStart":3,"requiredChords":["ii","V","I"]}],)"
       R"("isMinor":false,"tonic":0})"},
      {"cadenceDetector.planCadences", "[" + kMelody + "," + kStrongEnd + "," + kMajor + "]", "",
       "invalid length 3, expected a tuple of size 4"},
      {"cadenceDetector.planCadences", "[" + kMelody + R"(,[{"noteIndex":4,"position":5}],)" + kMajor + ",null]", "",
       "missing field `type`"},
  });
}

TEST(ProbeMelodyAnalyses, DurationRangeZonesRatioAndCurves) {
  const std::string overlapping = R"([[{"pitch":60,"start":0,"duration":4},{"pitch":62,"start":2,"duration":1}]])";
  // An empty melody still has a range, 60 to 72, but no zones and a chromatic ratio of 0 rather
  // than a division by zero. Neighbours in the same zone merge: 62 and 64 share one from beat 1 to
  // 4, with the median 63 between them. The curves are compared to the last digit, so a reordered
  // sum in the arithmetic can already show here.
  run_cases({
      {"tier1Orchestrator.getMelodyDuration", "[[]]", "0"},
      // The last note in array order, not the latest end.
      {"tier1Orchestrator.getMelodyDuration", overlapping, "3"},
      {"tier1Orchestrator.getMelodyDuration", R"([[{"pitch":60,"start":0}]])", "", "missing field `duration`"},
      {"tier1Orchestrator.getMelodyDuration", "[]", "", "invalid length 0, expected a tuple of size 1"},
      {"tier1Orchestrator.analyzeMelodyRange", "[[]]", R"({"min":60,"max":72,"median":66,"span":12,"centerOctave":4})"},
      {"tier1Orchestrator.analyzeMelodyRange", "[" + kMelody + "]",
       R"({"min":60,"max":67,"median":64,"span":7,"centerOctave":4})"},
      {"melodyAnalysis.computeRegisterZones", "[[]]", "[]"},
      {"melodyAnalysis.computeRegisterZones",
       R"([[{"pitch":40,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1},)"
       R"({"pitch":64,"start":2,"duration":2}]])",
       R"([{"startBeat":0,"endBeat":1,"zone":"veryLow","melodyMedian":40},)"
       R"({"startBeat":1,"endBeat":4,"zone":"middle","melodyMedian":63}])"},
      {"melodyAnalysis.computeChromaticRatio",
       R"([[{"pitch":61,"start":0,"duration":1},{"pitch":62,"start":1,"duration":1}],)" + kMajor + "]", "0.5"},
      {"melodyAnalysis.computeChromaticRatio", "[[]," + kMajor + "]", "0"},
      // Length, then style.
      {"tier1Orchestrator.computeDefaultTensionCurve", R"([0,"jazz"])", "[]"},
      {"tier1Orchestrator.computeDefaultTensionCurve", R"([-3,"jazz"])", "[]"},
      {"tier1Orchestrator.computeDefaultTensionCurve", R"([4,"jazz"])",
       "[0.3054875682230567,0.40140798924363963,0.7672804698428429,0.8369035900886219]"},
      {"tier1Orchestrator.computeDefaultTensionCurve", R"(["jazz",4])", "",
       "invalid type: string \"jazz\", expected f64"},
      {"tensionCurve.computeTensionCurve", "[[],[],\"pop\",null]", "[]"},
      {"tensionCurve.computeTensionCurve", "[" + kMelody + ",[],\"pop\",1]",
       "[0.20274378411152838,0.2140311867151877,0.2507039946218198,0.3294771861479584,0.43364023492142145,"
       "0.4979238837470948,0.46845179504431095,0.26933427963704815]"},
      {"tensionCurve.computeTensionCurve", "[" + kMelody + ",[],\"pop\"]", "",
       "invalid length 3, expected a tuple of size 4"},
  });
  // Without an intensity the curve is scaled by 0.75, not by 1.
  EXPECT_NE(answer_of("tensionCurve.computeTensionCurve", "[" + kMelody + ",[],\"pop\",null]"),
            answer_of("tensionCurve.computeTensionCurve", "[" + kMelody + ",[],\"pop\",1]"));
}

// One value per beat: a length (or melody end) that would ask for more than
// the bound, or never end, is refused instead of filling memory.
TEST(ProbeMelodyAnalyses, TensionCurvesAreBounded) {
  const std::string refused = "the tension curve would have more than 1000000 values: one a beat up to the last note's start + duration";
  // The bound is tight: a half beat over 1000000 asks for one more value and is refused, while
  // exactly 1000000 is answered below. An end that overflows to infinity gets the same text as one
  // that is merely too large.
  run_cases({
      {"tier1Orchestrator.computeDefaultTensionCurve", R"([1000000.5,"pop"])", "", refused},
      {"tier1Orchestrator.computeDefaultTensionCurve", R"([1e300,"pop"])", "", refused},
      {"tensionCurve.computeTensionCurve", R"([[{"pitch":60,"start":0,"duration":1e300}],[],"pop",null])", "",
       refused},
      // Finite start and duration whose end is infinite.
      {"tensionCurve.computeTensionCurve", R"([[{"pitch":60,"start":1e308,"duration":1e308}],[],"pop",null])", "",
       refused},
  });
  // The largest length that is still answered. The answer has a million values, so the test checks
  // their count and not their text.
  auto longest = run("tier1Orchestrator.computeDefaultTensionCurve", json(R"([1000000,"pop"])"));
  ASSERT_TRUE(longest.ok()) << longest.error();
  EXPECT_EQ(longest.value().as_array().size(), 1000000u);
}

// ---- skeleton generators ----

TEST(ProbeHarmonicSkeleton, GeneratorsTakeTheirArgumentsInOrder) {
  // The D major melody G F# E D... a tone up: the tonic comes from the scale.
  const std::string melody_d =
      R"([{"pitch":69,"start":0,"duration":1},{"pitch":67,"start":1,"duration":1},{"pitch":66,"start":2,"duration":2},)"
      R"({"pitch":64,"start":4,"duration":1},{"pitch":62,"start":5,"duration":3}])";
  const std::string cadences =
      R"({"cadences":[{"position":6,"type":"PAC","preparationStart":2,"requiredChords":["IV","V","I"]}],)"
      R"("isMinor":false,"tonic":2})";
  run_cases({
      // The cadence chords are locked at their positions.
      {"harmonicSkeleton.generateHarmonicSkeleton",
       "[" + melody_d + "," + kStrongEnd + "," + cadences + ",[2,4,6,7,9,11,1],{}]",
       R"({"skeleton":[{"position":0,"chord":"IV","function":"predominant","isLocked":false,"melodyFit":0.75,)"
       R"("melodyChordTone":"nonChord"},{"position":2,"chord":"IV","function":"predominant","isLocked":true,)"
       R"("melodyFit":1,"melodyChordTone":"root"},{"position":4,"chord":"V","function":"dominant","isLocked":true,)"
       R"("melodyFit":1,"melodyChordTone":"root"},{"position":6,"chord":"I","function":"tonic","isLocked":true,)"
       R"("melodyFit":1,"melodyChordTone":"root"}],"harmonicRhythm":2,"isMinor":false,"tonic":2})"},
      {"harmonicSkeleton.generateHarmonicSkeleton", R"([[],[],{"cadences":[],"isMinor":true},[2,4,5],)"
                                                    R"({"beatsPerChord":4}])",
       R"({"skeleton":[],"harmonicRhythm":4,"isMinor":true,"tonic":2})"},
      {"harmonicSkeleton.generateHarmonicSkeleton", "[" + kMelody + ",[],{\"cadences\":[]}," + kMajor + ",{}]", "",
       "missing field `isMinor`"},
      {"harmonicSkeleton.generateHarmonicSkeleton",
       "[" + kMelody + ",[],{\"cadences\":[],\"isMinor\":false}," + kMajor + R"(,{"beatsPerChord":"2"}])", "",
       "invalid type: string \"2\", expected f64"},
      {"harmonicSkeleton.generateHarmonicSkeleton", "[" + kMelody + ",[],{\"cadences\":[],\"isMinor\":false}]", "",
       "invalid length 3, expected a tuple of size 5"},
      // The configuration reaches the generator: the held pace of a 3/4 bar.
      {"harmonicSkeleton.generateMelodyAlignedSkeleton",
       R"([[{"pitch":67,"start":0,"duration":1},{"pitch":65,"start":1,"duration":1}],)" + kMajor +
           R"(,{"harmonicPace":"held","meter":"3/4"}])",
       R"({"skeleton":[{"position":0,"chord":"I","function":"tonic","isLocked":false,"melodyFit":1,)"
       R"("melodyChordTone":"fifth","melodyNoteDuration":1},{"position":1,"chord":"I","function":"tonic",)"
       R"("isLocked":false,"melodyFit":0,"melodyChordTone":"nonChord","melodyNoteDuration":1}],)"
       R"("harmonicRhythm":3,"isMinor":false,"tonic":0})"},
      {"harmonicSkeleton.generateMelodyAlignedSkeleton", "[[]," + kMajor + ",{}]",
       R"({"skeleton":[],"harmonicRhythm":2,"isMinor":false,"tonic":0})"},
      {"harmonicSkeleton.generateMelodyAlignedSkeleton", "[[]," + kMajor + "]", "",
       "invalid length 2, expected a tuple of size 3"},
  });
}

// The segment grid is bounded as in a generation request.
TEST(ProbeHarmonicSkeleton, SegmentGridIsBounded) {
  // The first case asks for 8 / 0.00001 = 800000 positions over the melody's eight beats. In the
  // second the step is the default 2 and the length is what goes over the bound. The refusal names
  // the step in use, so both texts differ there.
  run_cases({
      {"harmonicSkeleton.generateHarmonicSkeleton",
       "[" + kMelody + ",[],{\"cadences\":[],\"isMinor\":false}," + kMajor + R"(,{"beatsPerChord":0.00001}])", "",
       "the chord grid would have more than 100000 positions: a chord every 0.00001 beats from the first note's start to the last note's start + duration"},
      {"harmonicSkeleton.generateHarmonicSkeleton",
       R"([[{"pitch":60,"start":0,"duration":1e300}],[],{"cadences":[],"isMinor":false},)" + kMajor + ",{}]", "",
       "the chord grid would have more than 100000 positions: a chord every 2 beats from the first note's start to the last note's start + duration"},
  });
}

// So are the phrase boundaries, in both skeletons: no more than the melody has notes.
TEST(ProbeHarmonicSkeleton, PhraseBoundariesAreBounded) {
  // One note allows one boundary, so the second boundary below is the first one too many. Both
  // point to note 0, which shows that boundaries are counted, not the notes they name.
  const std::string one_note = R"([{"pitch":60,"start":0,"duration":1}])";
  const std::string two_boundaries = R"([{"noteIndex":0,"position":0,"type":"strong"},)"
                                     R"({"noteIndex":0,"position":0.5,"type":"strong"}])";
  run_cases({
      {"harmonicSkeleton.generateHarmonicSkeleton",
       "[" + one_note + "," + two_boundaries + ",{\"cadences\":[],\"isMinor\":false}," + kMajor + ",{}]", "",
       "the phrases have more boundaries than the melody has notes"},
      {"harmonicSkeleton.generateMelodyAlignedSkeleton",
       "[" + one_note + "," + kMajor + ",{\"phrases\":" + two_boundaries + "}]", "",
       "the phrases have more boundaries than the melody has notes"},
  });
}

// ---- skeleton planner in the probe context ----

TEST(ProbeSkeletonPlanner, BreakPositionsAndSingleChoice) {
  const std::string g_and_f = R"([{"pitch":67,"start":0,"duration":1},{"pitch":65,"start":1,"duration":1}])";
  // A break moves to the next chord position: 3 to 4, and 5 and 5.5 both to 6, which is listed
  // once. 100 lies past the last position and is dropped. The arguments of the fill probe end with
  // the previous chord, the fallback, the tonic and the candidates; the previous chord may be null
  // but not left out.
  run_cases({
      {"skeletonPlanner.getPhraseBreakPositions", "[[3,5,5.5,100],[0,2,4,6,8]]", "[4,6]"},
      {"skeletonPlanner.getPhraseBreakPositions", "[[3],[]]", "[]"},
      // No candidate: the fallback, with no fit.
      {"skeletonPlanner.selectChordForFill", "[0,2,4," + g_and_f + R"(,null,"X",0,[]])",
       R"({"position":0,"chord":"X","function":"tonic","isLocked":false,"melodyFit":0,"melodyChordTone":"fifth"})"},
      // Equal scores: the first listed wins (the leading-tone guard is off here).
      {"skeletonPlanner.selectChordForFill", "[0,2,4," + g_and_f + R"(,null,"X",0,["V7","V"]])",
       R"({"position":0,"chord":"V7","function":"tonic","isLocked":false,"melodyFit":0.7702362296496009,)"
       R"("melodyChordTone":"root"})"},
      {"skeletonPlanner.selectChordForFill", "[0,2,4," + g_and_f + R"(,1,"X",0,["V"]])", "",
       "invalid type: integer `1`, expected a string"},
      {"skeletonPlanner.selectChordForFill", "[0,2,4," + g_and_f + R"(,null,"X",0])", "",
       "invalid length 7, expected a tuple of size 8"},
  });

  // The fit is the score / 30: 25 times the implication of the window
  // [0, 2) (G on the downbeat is a tone of V, F on beat 2 is not: 2/3) plus
  // the prior strength of V plus the prior change from the previous I.
  auto chosen = run("skeletonPlanner.selectChordForFill", json("[0,2,4," + g_and_f + R"(,"I","X",0,["V"]])"));
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  const prior::PriorChord tonic{0, "maj"};
  const prior::PriorChord dominant{7, "maj"};
  // G weighs 1 on the downbeat and F 0.5 on the next beat, so the share of V's tones is 1 / 1.5.
  // The scores of the prior are called rather than written out, so a new prior table does not
  // break this test, but a change to the 25 or the 30 does.
  const double score = ((1.0 / 1.5) * 25 + prior::chord_strength_score(dominant)) +
                       prior::chord_transition_score(tonic, dominant);
  const Value* fit = chosen.value().find("melodyFit");
  // Stops before the pointer is used if the answer has no such member.
  ASSERT_NE(fit, nullptr);
  EXPECT_DOUBLE_EQ(fit->as_double(), score / 30);
}

TEST(ProbeSkeletonPlanner, MelodyAlignedFlagSwitchesTheMetricalTerms) {
  const std::string g = R"([{"pitch":67,"start":0,"duration":1}])";
  // V7 and V score alike; with the flag the downbeat guard holds V7 back.
  const auto chord_of = [&](const char* flag) {
    auto r = run("skeletonPlanner.planChordSequenceForMelodyAlignedNotes",
                 json("[" + g + R"(,0,["V7","V"],)" + flag + "]"));
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok() || r.value().as_array().size() != 1) return std::string("?");
    const Value* chord = r.value().as_array()[0].find("chord");
    return chord != nullptr ? chord->as_string() : std::string("?");
  };
  // On a tie the first candidate listed wins, and V7 is listed first on purpose of the comparison:
  // with the flag on, the guard takes 3 points from it on beat 0 and V comes out ahead.
  EXPECT_EQ(chord_of("false"), "V7");
  EXPECT_EQ(chord_of("true"), "V");
  // No notes or no candidates both give an empty plan and no error. The flag has to be a real
  // boolean; 1 is not accepted for true.
  run_cases({
      {"skeletonPlanner.planChordSequenceForMelodyAlignedNotes", R"([[],0,["I"],true])", "[]"},
      {"skeletonPlanner.planChordSequenceForMelodyAlignedNotes", "[" + g + R"(,0,[],true])", "[]"},
      {"skeletonPlanner.planChordSequenceForMelodyAlignedNotes", "[" + g + R"(,0,["I"],1])", "",
       "invalid type: integer `1`, expected a boolean"},
  });
}

TEST(ProbeSkeletonPlanner, FillSegmentIndicesTruncateAndSaturate) {
  // Start and end are JSON number texts that index the list 0, 2, 4, not beats. The 8 is the end
  // of the melody, and the two chords are those before and after the segment, given as JSON text
  // so that null can be passed.
  const auto segment = [&](const std::string& start, const std::string& end, const char* before,
                           const char* after) {
    return answer_of("skeletonPlanner.planChordSequenceForFillSegment",
                     "[" + start + "," + end + ",[0,2,4],8," + kMelody + "," + before + "," + after +
                         R"(,0,["I","IV","V"]])");
  };
  // The end index is exclusive: 0 to 2 plans the positions at beats 0 and 2 and leaves out beat 4.
  const std::string from_zero = segment("0", "2", "null", "\"I\"");
  // A search backwards from place 0 can match at the very front alone, so this tests the prefix.
  ASSERT_EQ(from_zero.rfind("[{\"position\":0,", 0), 0u) << from_zero;
  EXPECT_NE(from_zero.find("{\"position\":2,"), std::string::npos) << from_zero;
  EXPECT_EQ(from_zero.find("{\"position\":4,"), std::string::npos) << from_zero;
  // A negative start counts as 0.
  EXPECT_EQ(segment("-3", "2", "null", "\"I\""), from_zero);
  // Fractions are cut, not rounded: 0.9 becomes 0 and 2.7 becomes 2, whereas rounding would give 1
  // and 3 and so another segment.
  EXPECT_EQ(segment("0.9", "2.7", "null", "\"I\""), from_zero);
  // An end beyond 64 bits is cut to the positions.
  const std::string to_the_end = segment("1", "1e30", "\"V\"", "null");
  EXPECT_EQ(to_the_end.rfind("[{\"position\":2,", 0), 0u) << to_the_end;
  EXPECT_NE(to_the_end.find("{\"position\":4,"), std::string::npos) << to_the_end;
  // The same as an end of 3, the number of positions.
  EXPECT_EQ(segment("1", "1e30", "\"V\"", "null"), segment("1", "3", "\"V\"", "null"));
  // Nothing to plan.
  EXPECT_EQ(segment("3", "5", "null", "null"), "[]");
  // An end before the start and a start past the positions are empty segments, not errors.
  EXPECT_EQ(segment("2", "1", "null", "null"), "[]");
  EXPECT_EQ(segment("1e30", "1e31", "null", "null"), "[]");
  run_cases({
      {"skeletonPlanner.planChordSequenceForFillSegment", "[0,2,[0,2,4],8," + kMelody + R"(,null,null,0,[]])", "[]"},
      // An optional chord is given as null, never left out.
      {"skeletonPlanner.planChordSequenceForFillSegment", "[0,2,[0,2,4],8," + kMelody + R"(,null,0,["I"]])", "",
       "invalid type: integer `0`, expected a string"},
      {"skeletonPlanner.planChordSequenceForFillSegment", "[0,2,[0,2,4],8," + kMelody + ",null,null,0]", "",
       "invalid length 8, expected a tuple of size 9"},
  });
}

// ---- numbers that are not finite ----

Value note_value(double pitch, double start, double duration) {
  // Pushes the members in the order pitch, start, duration; the index in the refusal texts below
  // counts in that order, so index 1 is the start.
  Value note = Value::object();
  note.push_member("pitch", Value(pitch));
  note.push_member("start", Value(start));
  note.push_member("duration", Value(duration));
  return note;
}

Value list(std::initializer_list<Value> xs) { return Value(tsr::json::Array(xs)); }
// Builds the array value by value, which lets NaN in where parsing a text could not.
Value numbers(std::initializer_list<double> xs) {
  tsr::json::Array a;
  for (const double x : xs) a.emplace_back(x);
  return Value(std::move(a));
}

// The generators key their pace windows by note start, weigh chords by note
// duration and order pitch classes of the pitches and the tonic; such numbers
// (only possible in a value built in code) are refused with the finite-only
// text naming the note or the scale.
TEST(ProbePlanningNonFinite, GeneratorsRefuseNonFiniteMelodyAndScale) {
  const Value major = json(kMajor);
  const Value fine = note_value(67, 0, 1);
  const Value held = json(R"({"harmonicPace":"moderate"})");
  const Value cadences = json(R"({"cadences":[],"isMinor":false})");
  const std::string aligned = "harmonicSkeleton.generateMelodyAlignedSkeleton";
  const std::string segment = "harmonicSkeleton.generateHarmonicSkeleton";
  // The probe name is a string here because it also begins the expected failure text.
  struct Case {
    std::string probe;
    Value input;
    std::string failure;
  };
  // Not const, so that the inputs can be moved out in the loop. In the texts notes count from 0:
  // the NaN start in the second note is melody note 1, index 1, and the infinite length of a lone
  // note is melody note 0, index 2. For a scale the index is the place in the scale.
  Case cases[] = {
      {aligned, list({list({fine, note_value(65, kNaN, 1)}), major, held}),
       aligned + " melody note 1: non-finite f64 at index 1 (NaN)" + kFiniteOnly},
      {aligned, list({list({note_value(67, 0, kInf)}), major, held}),
       aligned + " melody note 0: non-finite f64 at index 2 (inf)" + kFiniteOnly},
      {aligned, list({list({fine}), numbers({kNaN, 2, 4}), held}),
       aligned + " scale pitch classes: non-finite f64 at index 0 (NaN)" + kFiniteOnly},
      {segment, list({list({fine, note_value(-kInf, 1, 1)}), list({}), cadences, major, Value::object()}),
       segment + " melody note 1: non-finite f64 at index 0 (-inf)" + kFiniteOnly},
      {segment, list({list({fine}), list({}), cadences, numbers({0, 2, kNaN}), Value::object()}),
       segment + " scale pitch classes: non-finite f64 at index 2 (NaN)" + kFiniteOnly},
  };
  for (Case& c : cases) {
    // The input is spent after this call; the name and the failure text stay usable for the
    // checks.
    auto r = run(c.probe.c_str(), std::move(c.input));
    ASSERT_FALSE(r.ok()) << c.failure;
    EXPECT_EQ(r.error(), c.failure);
  }
}

// The planner probes score with the prior and the implication only, which
// take any number: a NaN tonic or start is answered, never refused.
TEST(ProbePlanningNonFinite, PlannerProbesAnswerNonFiniteNumbers) {
  const Value candidates = list({Value("I"), Value("V")});
  // The window length, the note's start and the tonic are NaN at once. The empty value stands for
  // null, here no previous chord. What these three runs answer is left open; they check that an
  // answer comes.
  auto chosen = run("skeletonPlanner.selectChordForFill",
                    list({Value(0.0), Value(kNaN), Value(4.0), list({note_value(67, kNaN, 1)}), Value(), Value("I"),
                          Value(kNaN), candidates}));
  EXPECT_TRUE(chosen.ok()) << chosen.error();
  // A NaN pitch with an infinite length and a NaN start go in with the metrical terms switched on,
  // so those terms meet such numbers as well.
  auto aligned = run("skeletonPlanner.planChordSequenceForMelodyAlignedNotes",
                     list({list({note_value(kNaN, 0, kInf), note_value(60, kNaN, 1)}), Value(kInf), candidates,
                           Value(true)}));
  EXPECT_TRUE(aligned.ok()) << aligned.error();
  // The start index is NaN and the end index infinite, so the conversion to indices is covered
  // here along with the scoring.
  auto segment = run("skeletonPlanner.planChordSequenceForFillSegment",
                     list({Value(kNaN), Value(kInf), numbers({0, kNaN, 4}), Value(kNaN), list({note_value(kNaN, 0, 1)}),
                           Value(), Value("I"), Value(kNaN), candidates}));
  EXPECT_TRUE(segment.ok()) << segment.error();
}

}  // namespace
