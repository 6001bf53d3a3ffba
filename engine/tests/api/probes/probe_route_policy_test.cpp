// Probes of the route policy: route choice, tier-3 mode and role, the
// configured iteration count, soft redistribution, the tier-1 configuration
// and the runtime telemetry.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "planning/tier1_orchestrator.hpp"
#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/record.hpp"

#include "support/probe_test_support.hpp"

namespace {

using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::engine::tier1_orchestrator::Tier1Result;
using harmony_core::engine::tier3_types::Tier3Output;
using harmony_core::types::Note;
using probe_test::run_cases;

// A C-major request of `voices` voices with one quarter note per pitch.
OracleInput request(const std::string& preset, double voices, std::optional<std::string> placement,
                    const std::vector<double>& pitches,
                    const std::function<void(OracleInput&)>& tweak = [](OracleInput&) {}) {
  OracleInput in;
  // Notes abut: note i starts at beat i and lasts one beat, so {60, 70} puts 60 at beat 0 and 70
  // at beat 1.
  for (std::size_t i = 0; i < pitches.size(); ++i)
    in.melodyNotes.push_back(Note{pitches[i], static_cast<double>(i), 1, {}, {}});
  // The melody is held twice, as notes and as bare pitches. Both come from the same list, so a
  // policy reading either one sees the same tune.
  in.melodyPitches = pitches;
  in.voiceCount = voices;
  in.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  in.style = "pop";
  in.styleProfile.id = preset;
  in.preset = preset;
  in.durationMode = "normal";
  in.humanizeLevel = "off";
  in.tempo = 100;
  in.skeletonMode = "melody-aligned";
  in.placement = std::move(placement);
  // The tweak runs last, so a case can overwrite or clear anything set above, such as the scale.
  tweak(in);
  return in;
}

std::string json(const OracleInput& in) { return tsr::json::to_string(tsr::json::write_record(in)); }
// Probes read their arguments as a JSON array, so even a single request is wrapped in one. Cases
// with a second argument build the array around json() by hand.
std::string args(const OracleInput& in) { return "[" + json(in) + "]"; }

// Runs one probe for field-by-field checks. The name must be registered and the input must be
// valid JSON, since both results are dereferenced at once. A refusal is recorded as a non-fatal
// failure and yields a default Value, so the callers still have to check the shape of what they
// get.
tsr::json::Value call(const char* probe, const std::string& input) {
  auto r = (*harmony_core::api::probe_registry(probe))(tsr::json::parse(input).value());
  EXPECT_TRUE(r.ok()) << probe << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : tsr::json::Value();
}

TEST(ProbeRoutePolicy, RouteChoiceModeAndRole) {
  const auto strategy = [](const char* s) {
    return [s](OracleInput& in) { in.styleProfile.voiceLeading.candidateStrategy = s; };
  };
  const auto per_voice = [](OracleInput& in) { in.styleProfile.voiceLeading.usePerVoiceViterbi = true; };
  // Both flags are set together to show which one wins at three voices: the expected route is
  // "shell-fill".
  const auto shell_and_counterpoint = [](OracleInput& in) {
    in.styleProfile.voiceLeading.useShellFillAt3v = true;
    in.styleProfile.voiceLeading.useSingleVoiceCounterpoint = true;
  };
  const char* route = "oracleRoutePolicy.resolveOraclePipelineRoute";
  // A nullptr answer goes with an expected error text. The mode probe takes route, iteration count
  // and skip flag: 5 iterations refine, 0 only repair, and a true flag gives "not-run" even with
  // 5. In the iteration rows quartal-voicings answers 5 although the options say 2, whereas
  // basic-triads follows the options: 3 when given, 0 when the key is absent.
  run_cases({
      {route, args(request("basic-triads", 1, "below", {60}, strategy("pedal-voice"))), "\"per-voice-viterbi\"", ""},
      {route, args(request("basic-triads", 2, "below", {60}, per_voice)), "\"hybrid-multi-voice\"", ""},
      {route, args(request("basic-triads", 3, "below", {60})), "\"simultaneous-viterbi-tier3\"", ""},
      {route, args(request("basic-triads", 3, "below", {60}, shell_and_counterpoint)), "\"shell-fill\"", ""},
      {route, args(request("basic-triads", 2, "below", {60}, strategy("melodic-line"))),
       "\"simultaneous-viterbi-tier3\"", ""},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionMode", R"(["simultaneous-viterbi-tier3", 5, false])",
       "\"iterative-refinement\"", ""},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionMode", R"(["simultaneous-viterbi-tier3", 0, false])",
       "\"repair-only\"", ""},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionMode", R"(["simultaneous-viterbi-tier3", 5, true])",
       "\"not-run\"", ""},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionMode", R"(["shell-fill", 5, false])", "\"not-run\"", ""},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionRole", R"(["iterative-refinement"])",
       "\"tier3b-soft-refinement\"", ""},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionRole", R"(["repair-only"])", "\"tier3a-deterministic-repair\"",
       ""},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionRole", R"(["not-run"])", "\"none\"", ""},
      {"routePipelines.getConfiguredTier3Iterations",
       "[" + json(request("quartal-voicings", 3, "above", {60})) + R"(, {"maxRefinementIterations": 2}])", "5", ""},
      {"routePipelines.getConfiguredTier3Iterations",
       "[" + json(request("basic-triads", 3, "above", {60})) + R"(, {"maxRefinementIterations": 3}])", "3", ""},
      {"routePipelines.getConfiguredTier3Iterations", "[" + json(request("basic-triads", 3, "above", {60})) + ", {}]",
       "0", ""},
      // Argument count and kind, once for the file.
      {"oracleRoutePolicy.resolveOracleTier3ExecutionMode", R"(["shell-fill", 5])", nullptr,
       "invalid length 2, expected a tuple of size 3"},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionMode", R"(["shell-fill", 5, false, 1])", nullptr,
       "invalid length 4, expected fewer elements in array"},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionMode", R"([1, 5, false])", nullptr,
       "invalid type: integer `1`, expected a string"},
      {"oracleRoutePolicy.resolveOracleTier3ExecutionRole", R"({"mode": "repair-only"})", nullptr,
       "invalid type: map, expected a tuple of size 1"},
  });
}

TEST(ProbeRoutePolicy, SubBassCapAndSoftRedistribution) {
  const char* cap = "oracleRoutePolicy.shouldApplySubBassRoughnessCap";
  // The pitch limit of the cap lies between these two notes: 52 turns it on and 53 does not.
  const std::string low = R"([{"pitch": 52, "start": 0, "duration": 1}])";
  const std::string high = R"([{"pitch": 53, "start": 0, "duration": 1}])";
  // Only the first row answers true. Each later row changes one argument of it, so its false
  // answer can be traced to that condition alone.
  run_cases({
      {cap, R"(["basic-triads", 3, "below", )" + low + "]", "true", ""},
      {cap, R"(["basic-triads", 3, "below", )" + high + "]", "false", ""},
      {cap, R"(["gospel-voicings", 3, "below", )" + low + "]", "false", ""},
      {cap, R"([null, 3, "below", )" + low + "]", "false", ""},
      {cap, R"(["basic-triads", 3, null, )" + low + "]", "false", ""},
      {cap, R"(["basic-triads", 2, "below", )" + low + "]", "false", ""},
  });

  // Each row: request, the answer's aboveVoiceCount (none when unchanged) and the copy's placement.
  struct Row {
    OracleInput in;
    std::optional<double> above;
    std::string placement;
  };
  const auto melodic = [](OracleInput& in) { in.styleProfile.voiceLeading.candidateStrategy = "melodic-line"; };
  // Several rows sit close to a switching point. For smooth-pop-chords a second note of 70
  // redistributes and 69 does not; for gospel-voicings a first note of 44 does and 45 does not.
  // For basic-triads placed below, 42 puts two voices above and 50 puts one, while 50 with
  // placement already "both" gives two.
  const std::vector<Row> rows = {
      {request("smooth-pop-chords", 3, "above", {60, 70}), 2, "both"},
      {request("smooth-pop-chords", 3, "above", {60, 69}), std::nullopt, "above"},
      {request("four-part-satb", 3, "above", {100}), std::nullopt, "above"},
      {request("gospel-voicings", 3, "below", {44, 60}), 2, "both"},
      {request("gospel-voicings", 3, "below", {45, 60}), std::nullopt, "below"},
      {request("basic-triads", 3, "below", {42}), 2, "both"},
      {request("basic-triads", 3, "below", {50}), 1, "both"},
      {request("basic-triads", 3, "both", {50}), 2, "both"},
      {request("basic-triads", 3, "below", {40}, melodic), 1, "both"},
      {request("basic-triads", 2, "below", {40}), std::nullopt, "below"},
  };
  for (const Row& row : rows) {
    const tsr::json::Value out = call("oracleRoutePolicy.applyOracleSoftRedistribution", args(row.in));
    // This must be fatal, because the lookups below need an object and call() returns a default
    // Value after a refusal.
    ASSERT_TRUE(out.is_object());
    const tsr::json::Value* above = out.find("aboveVoiceCount");
    const std::string what = json(row.in);
    if (row.above) {
      ASSERT_NE(above, nullptr) << what;
      EXPECT_EQ(above->as_double(), *row.above) << what;
    } else {
      EXPECT_EQ(above, nullptr) << what;
    }
    auto copy = tsr::json::read_record<OracleInput>(*out.find("input"));
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_EQ(copy.value().placement, row.placement) << what;
    // The split is reported twice, beside the copy and inside it, and the two must agree. For an
    // unchanged request both are empty.
    EXPECT_EQ(copy.value().aboveVoiceCount, row.above) << what;
    // Redistribution moves voices without adding any: a three-voice request with two above still
    // counts three.
    EXPECT_EQ(copy.value().voiceCount, row.in.voiceCount) << what;
  }
}

TEST(ProbeRoutePolicy, ScopedPlannerAndTier1Config) {
  // Two ten-note melodies that differ in motion. The intervals of steps are all one or two
  // semitones; leaps has four larger ones, 7, 3, 8 and 5.
  const std::vector<double> steps = {60, 62, 64, 65, 67, 65, 64, 62, 60, 62};
  const std::vector<double> leaps = {60, 67, 64, 65, 67, 65, 64, 72, 67, 65};
  const std::string planner = "oracleRoutePolicy.shouldEnableOracleScopedPlannerByDefault";
  const auto no_scale = [](OracleInput& in) { in.scalePitchClasses.clear(); };
  // Only the first request qualifies. The others each change one thing: the melody, the placement,
  // or the scale, which is emptied.
  run_cases({
      {planner.c_str(), args(request("quartal-voicings", 2, "above", steps)), "true", ""},
      {planner.c_str(), args(request("quartal-voicings", 2, "above", leaps)), "false", ""},
      {planner.c_str(), args(request("quartal-voicings", 2, "below", steps)), "false", ""},
      {planner.c_str(), args(request("quartal-voicings", 2, "above", steps, no_scale)), "false", ""},
  });

  const char* config = "oracleRoutePolicy.resolveOracleTier1Config";
  const auto extensions = [](OracleInput& in) {
    in.styleProfile.tension = tsr::json::parse(R"({"useExtensions": true})").value();
  };
  const auto minor_melodic = [](OracleInput& in) {
    in.styleProfile.voiceLeading.candidateStrategy = "melodic-line";
    in.isMinor = true;
  };
  // The style profile asks for the third and the request's own override declines it. The expected
  // answer is {}, so the override wins and no key is written.
  const auto picardy_overridden = [](OracleInput& in) {
    in.styleProfile.voiceLeading.picardyThird = true;
    in.picardyThirdOverride = false;
  };
  // The second argument is a base configuration. Null means there is none, but leaving it out is
  // refused. The quartal-voicings request is the one for which the scoped planner defaults to on,
  // yet a base of "legacy" stays in place.
  run_cases({
      {config, "[" + json(request("basic-triads", 3, "below", {60})) + ", null]",
       R"({"density":"normal","beatsPerChord":2,"useExtensions":false})", ""},
      {config, "[" + json(request("close-harmony", 2, "above", {60}, extensions)) + ", null]",
       R"({"useExtensions":true})", ""},
      {config, "[" + json(request("close-harmony", 2, "above", {60}, picardy_overridden)) + ", null]", "{}", ""},
      {config, "[" + json(request("counterpoint", 2, "above", {60}, minor_melodic)) + ", null]",
       R"({"density":"dense","beatsPerChord":1,"useExtensions":false,"penalizeAlternateRootImplication":true,)"
       R"("useRealizationAwareSubstitutions":true,"realizationAwareSubstitutionIntensity":"moderate"})",
       ""},
      // A base configuration is kept where it speaks.
      {config,
       "[" + json(request("quartal-voicings", 2, "above", steps)) +
           R"(, {"plannerMode": "legacy", "useExtensions": true}])",
       R"({"useExtensions":true,"plannerMode":"legacy"})", ""},
      {config, "[" + json(request("basic-triads", 3, "below", {60})) + "]", nullptr,
       "invalid length 1, expected a tuple of size 2"},
  });
}

TEST(ProbeRoutePolicy, RuntimeTelemetry) {
  Tier3Output output;
  output.metadata.tier3Time = 0;
  // A marker that annotation must not touch; each row checks that it comes back as 4.
  output.metadata.repairIterations = 4;
  Tier1Result tier1;
  tier1.planning.plannerMode = "phrase-sequence-planner";
  tier1.planning.phraseDetectionMethod = "rules";
  tier1.planning.phraseDetectionConfidence = 0.5;
  tier1.planning.plannerDiagnostics["phraseCount"] = tsr::json::Value(2.0);
  // An unfinished argument text that ends in a comma: each use appends the remaining keys and the
  // closing brackets.
  const std::string head = R"([{"output":)" + tsr::json::to_string(tsr::json::write_record(output)) +
                           R"(,"tier1":)" + tsr::json::to_string(tsr::json::write_record(tier1)) + ",";

  struct Row {
    const char* route;
    double iterations;
    const char* mode;
    const char* role;
  };
  // The modes and roles match what the separate probes answer. A hybrid route with 0 iterations
  // reports "not-run", not "repair-only", so the route counts before the iteration number does.
  const Row rows[] = {
      {"simultaneous-viterbi-tier3", 5, "iterative-refinement", "tier3b-soft-refinement"},
      {"simultaneous-viterbi-tier3", 0, "repair-only", "tier3a-deterministic-repair"},
      {"hybrid-multi-voice", 0, "not-run", "none"},
  };
  for (const Row& row : rows) {
    // std::to_string writes the double as 5.000000, a valid JSON number that reads back equal to
    // 5.
    const tsr::json::Value out = call("oracleRoutePolicy.annotateOracleRuntimeTelemetry",
                                      head + R"("route":")" + row.route + R"(","configuredMaxIterations":)" +
                                          std::to_string(row.iterations) + R"(,"skipRefinement":false}])");
    auto back = tsr::json::read_record<Tier3Output>(out);
    ASSERT_TRUE(back.ok()) << back.error();
    const auto& meta = back.value().metadata;
    EXPECT_EQ(meta.resolvedRoute, row.route);
    EXPECT_EQ(meta.tier3Mode, row.mode) << row.route;
    EXPECT_EQ(meta.tier3Role, row.role) << row.route;
    EXPECT_EQ(meta.configuredMaxIterations, row.iterations);
    // The planner fields were set only on the tier-1 result, so finding them here shows that
    // annotation carried them into the output's metadata.
    EXPECT_EQ(meta.plannerMode, "phrase-sequence-planner");
    EXPECT_EQ(meta.phraseDetectionConfidence, 0.5);
    // The optional must be filled before it is dereferenced. The count stored as 2.0 is expected
    // back as the text 2.
    ASSERT_TRUE(meta.plannerDiagnostics.has_value());
    EXPECT_EQ(tsr::json::to_string(*meta.plannerDiagnostics), R"({"phraseCount":2})");
    EXPECT_EQ(meta.repairIterations, 4);  // left as the route wrote it
  }
  // The first input stops short of skipRefinement, so that key is required and has no default. The
  // second gets past the outer array and fails on its element, so the error names the struct
  // rather than the tuple.
  run_cases({
      {"oracleRoutePolicy.annotateOracleRuntimeTelemetry",
       head + R"("route":"hybrid-multi-voice","configuredMaxIterations":0}])", nullptr,
       "missing field `skipRefinement`"},
      {"oracleRoutePolicy.annotateOracleRuntimeTelemetry", "[1]", nullptr,
       "invalid type: integer `1`, expected struct AnnotateRequest"},
  });
}

}  // namespace
