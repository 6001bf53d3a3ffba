/*
 * Pins down the decisions taken around the harmony pipeline: which route a request takes, how the
 * third tier runs, how the first tier is configured, and when voices are moved to the other side
 * of the melody. Most tests build a bare request, change a few fields, and call one policy
 * function directly. Two tests run the whole pipeline instead, to show that the same decisions
 * reach the response metadata. The telemetry test covers the step between, where route, mode and
 * planning data are written into the output. Tables carry a label or preset that is printed when a
 * row fails.
 */
#include "routes/oracle_route_policy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "harmony_core/api.hpp"
#include "support/api_requests.hpp"

namespace policy = harmony_core::engine::oracle_route_policy;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::types::Note;

namespace {

// Stands in for a count, pitch or rate that compares false with everything, which shows which side
// of a comparison each rule falls on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bare request: only the required profile members, C major.
OracleInput base_request(std::string preset, double voices, std::vector<Note> melody = api_requests::four_notes(),
                         std::optional<std::string> placement = std::nullopt) {
  // Only the input part of the API request is kept, since the policy functions take that and not
  // the whole request.
  return api_requests::request(std::move(preset), voices, std::move(melody), std::move(placement)).input;
}


// Puts one note at each whole start value from 0, so a table row needs to state pitches only. An
// empty list gives an empty melody, which several rules treat as a case of its own.
std::vector<Note> melody_of(const std::vector<double>& pitches) {
  std::vector<Note> notes;
  for (std::size_t i = 0; i < pitches.size(); ++i)
    notes.push_back(api_requests::note(pitches[i], static_cast<double>(i)));
  return notes;
}

}  // namespace

// ---- Route choice ----

TEST(OracleRoutePolicy, RouteRulesInTheirOrder) {
  // The optional switches have three states: absent, false and true. Each row writes all of these
  // fields into the request, so nothing the preset sets for them can influence the route.
  struct Case {
    const char* what;
    std::optional<std::string> strategy;
    double voices;
    bool parallels;
    std::optional<bool> shell, hybrid, per_voice, sequential, counterpoint;
    const char* expected;
  };
  // Reads as "switch absent" in the table, which is not the same value as false. The row with
  // nothing set mixes both and still ends on the default route.
  const std::nullopt_t no = std::nullopt;
  // The order shown is: pedal-voice or diatonic-interval strategy, shell fill, hybrid, per-voice,
  // sequential, counterpoint, then the simultaneous route. Shell fill and hybrid apply to
  // chord-based profiles, where an absent or empty strategy counts as chord-based. Per-voice and
  // sequential need at least two voices, so one voice with both switches on falls through to
  // counterpoint. The hybrid rules need a whole count: 2.5 misses them but still satisfies the
  // per-voice minimum, while NaN fails both and leaves counterpoint or the default.
  const Case cases[] = {
      {"pedal voice with one voice", "pedal-voice", 1, false, no, no, no, no, no, "per-voice-viterbi"},
      {"diatonic interval beats every switch", "diatonic-interval", 3, true, true, true, no, no, true,
       "per-voice-viterbi"},
      {"shell fill ignores the counterpoint switch", no, 3, false, true, no, no, no, true, "shell-fill"},
      {"shell fill needs three voices", no, 2, false, true, no, no, no, no, "hybrid-multi-voice"},
      {"two voices go hybrid before per-voice", no, 2, false, no, no, true, no, no, "hybrid-multi-voice"},
      {"empty strategy is chord-based", "", 2, false, no, no, no, no, no, "hybrid-multi-voice"},
      {"explicit chord-based", "chord-based", 3, false, no, true, no, no, no, "hybrid-multi-voice"},
      {"parallels alone send three voices hybrid", no, 4, true, no, no, no, no, no, "hybrid-multi-voice"},
      {"three voices, nothing set", no, 3, false, no, false, false, false, false, "simultaneous-viterbi-tier3"},
      {"counterpoint bars the hybrid route", no, 2, false, no, no, no, no, true, "counterpoint"},
      {"counterpoint still yields to per-voice", no, 2, false, no, no, true, no, true, "per-voice-viterbi"},
      {"melodic line with per-voice", "melodic-line", 2, false, no, no, true, no, no, "per-voice-viterbi"},
      {"melodic line, nothing set", "melodic-line", 2, true, true, true, no, no, no, "simultaneous-viterbi-tier3"},
      {"sequential after per-voice", no, 3, false, no, no, no, true, no, "sequential-multi-voice"},
      {"sequential needs two voices", no, 1, false, no, no, no, true, no, "simultaneous-viterbi-tier3"},
      {"one voice counterpoint", no, 1, false, no, no, true, true, true, "counterpoint"},
      {"non-integral count skips the hybrid rules", no, 2.5, true, true, true, true, no, no, "per-voice-viterbi"},
      {"2.5 voices, no per-voice switch", no, 2.5, true, true, true, no, no, no, "simultaneous-viterbi-tier3"},
      {"NaN count", no, kNaN, true, true, true, true, true, no, "simultaneous-viterbi-tier3"},
      {"NaN count with counterpoint", no, kNaN, false, no, no, true, no, true, "counterpoint"},
  };
  for (const Case& c : cases) {
    OracleInput in = base_request("basic-triads", c.voices);
    auto& vl = in.styleProfile.voiceLeading;
    vl.candidateStrategy = c.strategy;
    vl.allowParallelPerfects = c.parallels;
    vl.useShellFillAt3v = c.shell;
    vl.useHybridAt3v = c.hybrid;
    vl.usePerVoiceViterbi = c.per_voice;
    vl.useSequentialMultiVoice = c.sequential;
    vl.useSingleVoiceCounterpoint = c.counterpoint;
    EXPECT_EQ(policy::resolve_oracle_pipeline_route(in), c.expected) << c.what;
  }
}

TEST(OracleRoutePolicy, TierThreeModeRoleAndIterations) {
  struct Case {
    const char* route;
    bool skip;
    double iterations;
    const char* mode;
    const char* role;
  };
  // Three conditions are tested: the route must match exactly, so a trailing space already gives
  // "not-run"; skipping must be off; and only then does the iteration count choose. A count above
  // zero refines, while 0, -1 and NaN are not above zero and end in repair only.
  const Case cases[] = {
      {"simultaneous-viterbi-tier3", false, 5, "iterative-refinement", "tier3b-soft-refinement"},
      {"simultaneous-viterbi-tier3", false, 0, "repair-only", "tier3a-deterministic-repair"},
      {"simultaneous-viterbi-tier3", false, -1, "repair-only", "tier3a-deterministic-repair"},
      {"simultaneous-viterbi-tier3", false, kNaN, "repair-only", "tier3a-deterministic-repair"},
      {"simultaneous-viterbi-tier3", true, 5, "not-run", "none"},
      {"shell-fill", false, 5, "not-run", "none"},
      {"simultaneous-viterbi-tier3 ", false, 5, "not-run", "none"},
  };
  for (const Case& c : cases) {
    const auto mode = policy::resolve_oracle_tier3_execution_mode(c.route, c.skip, c.iterations);
    EXPECT_EQ(mode, c.mode) << c.route << " " << c.iterations;
    // The role is derived from the mode just computed, not from the route, so the two calls are
    // chained here as a caller would chain them. An unknown mode maps to "none".
    EXPECT_EQ(policy::resolve_oracle_tier3_execution_role(mode), c.role) << c.route;
  }
  EXPECT_EQ(policy::resolve_oracle_tier3_execution_role("anything"), "none");

  // The quartal preset brings its own count of 5, which beats the passed value whether that is 0
  // or 12. The other preset tested has none, so the passed 12 comes back.
  EXPECT_EQ(policy::get_configured_tier3_iterations(base_request("quartal-voicings", 3), 0), 5);
  EXPECT_EQ(policy::get_configured_tier3_iterations(base_request("quartal-voicings", 3), 12), 5);
  EXPECT_EQ(policy::get_configured_tier3_iterations(base_request("basic-triads", 3), 12), 12);
}

TEST(OracleRoutePolicy, PipelineReportsTheSimultaneousRouteForABareThreeVoiceProfile) {
  const auto response = harmony_core::api::plan_pipeline(
      api_requests::request("basic-triads", 3, api_requests::four_notes(), "below"));
  // Asserted rather than expected, because the lines below dereference the response and may only
  // do so when it holds a value.
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->route, "simultaneous-viterbi-tier3");
  const auto& meta = response->tier3Output.metadata;
  EXPECT_EQ(meta.resolvedRoute, "simultaneous-viterbi-tier3");
  EXPECT_EQ(meta.tier3Mode, "repair-only");
  EXPECT_EQ(meta.tier3Role, "tier3a-deterministic-repair");
  // A configured count of 0 is what leads to the repair-only mode above; the quartal test at the
  // end of the file shows the other outcome.
  EXPECT_EQ(meta.configuredMaxIterations, 0);
}

// ---- Tier-1 configuration ----

namespace {

harmony_core::engine::resolve_advanced_shaping_intent::ResolvedAdvancedShapingIntent activity(
    std::optional<double> coverage, std::optional<double> refresh) {
  harmony_core::engine::resolve_advanced_shaping_intent::ResolvedAdvancedShapingIntent intent;
  // The activity member is optional and must be created before its fields are set. Either rate may
  // stay absent, which the table uses to test one rate alone.
  intent.shared.activity.emplace();
  intent.shared.activity->coverageDensity = coverage;
  intent.shared.activity->refreshRate = refresh;
  return intent;
}

}  // namespace

TEST(OracleRoutePolicy, TierOneActivityOfTheLiveShapingPresets) {
  struct Case {
    const char* preset;
    std::optional<double> coverage, refresh;
    bool shaping;
    std::optional<std::string> density;
    std::optional<double> beats;
  };
  // One low rate is enough for the sparse setting: 0.96 with 0.55 gives 4 beats per chord, and so
  // does 0.5 with no refresh rate. Two high rates leave density and beats unset, so a base can
  // show through. A NaN coverage counts as neither high nor low and ends at "normal" with 2 beats,
  // the same as no shaping. close-harmony is not one of the live shaping presets, so its low rates
  // have no effect.
  const Case cases[] = {
      {"basic-triads", std::nullopt, std::nullopt, false, "normal", 2},
      {"smooth-pop-chords", 0.96, 0.96, true, std::nullopt, std::nullopt},
      {"smooth-pop-chords", 0.96, 0.55, true, "sparse", 4},
      {"basic-triads", 0.5, std::nullopt, true, "sparse", 4},
      {"basic-triads", kNaN, 0.96, true, "normal", 2},
      {"close-harmony", 0.5, 0.5, true, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    OracleInput in = base_request(c.preset, 3);
    if (c.shaping) in.advancedShaping = activity(c.coverage, c.refresh);
    const auto config = policy::resolve_oracle_tier1_config(in, std::nullopt);
    EXPECT_EQ(config.density, c.density) << c.preset;
    EXPECT_EQ(config.beatsPerChord, c.beats) << c.preset;
  }

  // The activity replaces a base's chord rate; "active" keeps it.
  harmony_core::engine::tier1_orchestrator::Tier1Config base;
  base.density = "dense";
  base.beatsPerChord = 1;
  OracleInput in = base_request("basic-triads", 3);
  // Without shaping the preset resolves to the normal rate, and its 2 beats displace the base's 1.
  // With both rates at 1 nothing is put in place of the base, so "dense" survives.
  EXPECT_EQ(policy::resolve_oracle_tier1_config(in, base).beatsPerChord, 2);
  in.advancedShaping = activity(1, 1);
  EXPECT_EQ(policy::resolve_oracle_tier1_config(in, base).density, "dense");
}

TEST(OracleRoutePolicy, TierOneExtensionsAndPicardy) {
  OracleInput in = base_request("close-harmony", 3);
  in.styleProfile.tension = tsr::json::Value::object();
  in.styleProfile.tension.push_member("useExtensions", true);
  EXPECT_EQ(policy::resolve_oracle_tier1_config(in, std::nullopt).useExtensions, true);
  in.styleProfile.tension = tsr::json::Value::object();
  // Only a real boolean is accepted. The text "yes" leaves the setting absent instead of turning
  // it on, as does a tension value that is not an object.
  in.styleProfile.tension.push_member("useExtensions", "yes");
  EXPECT_EQ(policy::resolve_oracle_tier1_config(in, std::nullopt).useExtensions, std::nullopt);
  in.styleProfile.tension = tsr::json::Value();  // not an object
  EXPECT_EQ(policy::resolve_oracle_tier1_config(in, std::nullopt).useExtensions, std::nullopt);
  // This preset resolves to an explicit false rather than to absent, yet a base that says true
  // still wins over it in the check that follows.
  EXPECT_EQ(policy::resolve_oracle_tier1_config(base_request("basic-triads", 3), std::nullopt).useExtensions, false);
  harmony_core::engine::tier1_orchestrator::Tier1Config base;
  base.useExtensions = true;
  EXPECT_EQ(policy::resolve_oracle_tier1_config(base_request("basic-triads", 3), base).useExtensions, true);

  OracleInput p = base_request("basic-triads", 3);
  EXPECT_EQ(policy::resolve_oracle_tier1_config(p, std::nullopt).picardyThird, std::nullopt);
  p.styleProfile.voiceLeading.picardyThird = true;
  EXPECT_EQ(policy::resolve_oracle_tier1_config(p, std::nullopt).picardyThird, true);
  // An override of false cancels the profile's true but does not write false: the field falls back
  // to the base, so it is absent without one. An override of true is stronger and replaces even a
  // base value of false.
  p.picardyThirdOverride = false;
  EXPECT_EQ(policy::resolve_oracle_tier1_config(p, std::nullopt).picardyThird, std::nullopt);
  base.picardyThird = false;
  EXPECT_EQ(policy::resolve_oracle_tier1_config(p, base).picardyThird, false);
  p.picardyThirdOverride = true;
  EXPECT_EQ(policy::resolve_oracle_tier1_config(p, base).picardyThird, true);
}

TEST(OracleRoutePolicy, TierOneMelodicLineProfiles) {
  OracleInput in = base_request("counterpoint", 2, api_requests::four_notes(), "above");
  in.styleProfile.voiceLeading.candidateStrategy = "melodic-line";
  in.advancedShaping = activity(0.1, 0.1);  // not read for melodic-line profiles
  // The minor key is what switches on the root penalty and the realization-aware substitutions;
  // the same request in major resolves both to false a few lines below.
  in.isMinor = true;
  auto config = policy::resolve_oracle_tier1_config(in, std::nullopt);
  EXPECT_EQ(config.density, "dense");
  EXPECT_EQ(config.beatsPerChord, 1);
  EXPECT_EQ(config.penalizeAlternateRootImplication, true);
  EXPECT_EQ(config.useRealizationAwareSubstitutions, true);
  EXPECT_EQ(config.realizationAwareSubstitutionIntensity, "moderate");
  EXPECT_EQ(config.useExtensions, false);

  in.isMinor = false;
  config = policy::resolve_oracle_tier1_config(in, std::nullopt);
  EXPECT_EQ(config.penalizeAlternateRootImplication, false);
  EXPECT_EQ(config.useRealizationAwareSubstitutions, false);

  // A live-shaping preset with a melodic-line profile keeps the melodic-line rate.
  OracleInput live = base_request("basic-triads", 3);
  live.styleProfile.voiceLeading.candidateStrategy = "melodic-line";
  live.advancedShaping = activity(0.1, 0.1);
  config = policy::resolve_oracle_tier1_config(live, std::nullopt);
  EXPECT_EQ(config.density, "dense");
  EXPECT_EQ(config.beatsPerChord, 1);

  // Base values win.
  harmony_core::engine::tier1_orchestrator::Tier1Config base;
  // Each field is merged separately. The base fills five fields and keeps them, while the root
  // penalty, which it leaves absent, is still derived from the minor key. The neural value is
  // passed through unchanged.
  base.density = "sparse";
  base.beatsPerChord = 3;
  base.useRealizationAwareSubstitutions = false;
  base.realizationAwareSubstitutionIntensity = "strong";
  base.neural = tsr::json::Value(1.5);
  in.isMinor = true;
  config = policy::resolve_oracle_tier1_config(in, base);
  EXPECT_EQ(config.density, "sparse");
  EXPECT_EQ(config.beatsPerChord, 3);
  EXPECT_EQ(config.penalizeAlternateRootImplication, true);
  EXPECT_EQ(config.useRealizationAwareSubstitutions, false);
  EXPECT_EQ(config.realizationAwareSubstitutionIntensity, "strong");
  EXPECT_EQ(config.neural, tsr::json::Value(1.5));
}

TEST(OracleRoutePolicy, ScopedPlannerByDefault) {
  const std::vector<double> stepwise = {60, 62, 64, 65, 67, 65, 64, 62, 60, 62};
  // Same length and scale as the stepwise line, but with two jumps from 60 to 67. That makes 2
  // leaps of seven semitones in 9 moves, so the leaps alone explain a different answer.
  const std::vector<double> two_leaps = {60, 67, 65, 64, 62, 60, 67, 65, 64, 62};
  struct Case {
    const char* what;
    const char* preset;
    std::vector<double> pitches;
    const char* skeleton;
    double voices;
    const char* placement;
    bool expected;
  };
  // The rows marked "needs" change one condition at a time from the passing stepwise row, which
  // shows that skeleton mode, voice count and placement are all required. Presets differ after
  // that: leaps turn off quartal and gospel, gospel also rejects a melody with 61, 63 and 66
  // outside C major (3 of 10), and smooth pop accepts the leaping line at this length.
  const Case cases[] = {
      {"quartal, in scale, two leaps", "quartal-voicings", two_leaps, "melody-aligned", 2, "above", false},
      {"quartal, stepwise", "quartal-voicings", stepwise, "melody-aligned", 2, "above", true},
      {"quartal, empty melody", "quartal-voicings", {}, "melody-aligned", 2, "above", true},
      {"needs melody-aligned", "quartal-voicings", stepwise, "functional", 2, "above", false},
      {"needs two voices", "quartal-voicings", stepwise, "melody-aligned", 3, "above", false},
      {"needs above", "quartal-voicings", stepwise, "melody-aligned", 2, "below", false},
      {"gospel stepwise", "gospel-voicings", stepwise, "melody-aligned", 2, "above", true},
      {"gospel with leaps", "gospel-voicings", two_leaps, "melody-aligned", 2, "above", false},
      {"gospel, 3 of 10 out of scale", "gospel-voicings", {61, 63, 66, 65, 64, 62, 60, 62, 64, 65}, "melody-aligned",
       2, "above", false},
      {"smooth pop, short melody", "smooth-pop-chords", two_leaps, "melody-aligned", 2, "above", true},
      {"other preset", "basic-triads", stepwise, "melody-aligned", 2, "above", false},
  };
  for (const Case& c : cases) {
    OracleInput in = base_request(c.preset, c.voices, melody_of(c.pitches), c.placement);
    in.skeletonMode = c.skeleton;
    EXPECT_EQ(policy::should_enable_oracle_scoped_planner_by_default(in), c.expected) << c.what;
    // The planner mode follows the test unless a base names one.
    const auto mode = policy::resolve_oracle_tier1_config(in, std::nullopt).plannerMode;
    EXPECT_EQ(mode.has_value(), c.expected) << c.what;
  }

  OracleInput no_scale = base_request("quartal-voicings", 2, melody_of(stepwise), "above");
  // The melody alone would pass, as the stepwise quartal row shows, but without scale pitch
  // classes the default stays off.
  no_scale.scalePitchClasses.clear();
  EXPECT_FALSE(policy::should_enable_oracle_scoped_planner_by_default(no_scale));

  OracleInput kept = base_request("quartal-voicings", 2, melody_of(stepwise), "above");
  harmony_core::engine::tier1_orchestrator::Tier1Config base;
  base.plannerMode = "custom";
  EXPECT_EQ(policy::resolve_oracle_tier1_config(kept, base).plannerMode, "custom");
  EXPECT_EQ(policy::resolve_oracle_tier1_config(kept, std::nullopt).plannerMode, "phrase-sequence-planner");

  // Smooth pop with 24 notes or more: one pitch sung too often turns it off.
  std::vector<double> repeated(24, 64);
  // Indices 0 and 8 become 60, the other even ones 62 and the odd ones 65, while 16 to 23 keep
  // their 64. The widest move is 60 to 65, five semitones.
  for (std::size_t i = 0; i < 16; ++i) repeated[i] = 60 + double(i % 8 == 0 ? 0 : (i % 2 == 0 ? 2 : 5));
  // 60 x2, 62 x6, 65 x8, 64 x8: 8 / 24 = 0.33, no leaps of a fifth.
  EXPECT_TRUE(policy::should_enable_oracle_scoped_planner_by_default(
      base_request("smooth-pop-chords", 2, melody_of(repeated), "above")));
  // The opening move shrinks from 60-65 to 64-65, so no leap is added and the share of the
  // repeated pitch is the only thing that can flip the result.
  repeated[0] = 64;  // 64 x9: 9 / 24 = 0.375 > 0.35
  EXPECT_FALSE(policy::should_enable_oracle_scoped_planner_by_default(
      base_request("smooth-pop-chords", 2, melody_of(repeated), "above")));
}

// ---- Soft redistribution ----

TEST(OracleRoutePolicy, SoftRedistributionRules) {
  struct Case {
    const char* what;
    const char* preset;
    double voices;
    const char* placement;
    std::vector<double> pitches;
    // Null has to be told apart from an empty string: null leaves the request's own strategy
    // alone, while "" is written and then handled as chord-based.
    const char* strategy;  // null: absent
    std::optional<double> above;  // absent: unchanged
  };
  const std::vector<double> none;
  // Above the melody, the rows with three voices fit a top estimate of the highest pitch plus 15:
  // 70 gives 85 and passes the limit of 84, 69 gives exactly 84 and stays. Basic triads have 108
  // instead, so 93 stays and 94 moves. Below the melody the lowest pitch decides: 42 sends two
  // voices up, 43 and 50 send one, and 53 none. Melodic-line profiles send only one even at 40.
  // Gospel has its own limit, where 44 moves and 45 does not.
  const Case cases[] = {
      {"four-part-satb never moves", "four-part-satb", 3, "above", {100}, nullptr, std::nullopt},
      {"crowded top over 84", "smooth-pop-chords", 3, "above", {60, 70}, nullptr, 2},
      {"exactly 84 stays", "smooth-pop-chords", 3, "above", {60, 69}, nullptr, std::nullopt},
      {"four voices, one moves below", "close-harmony", 4, "above", {72}, nullptr, 3},
      {"basic triads up to 108", "basic-triads", 3, "above", {93}, nullptr, std::nullopt},
      {"basic triads over 108", "basic-triads", 3, "above", {94}, nullptr, 2},
      {"quartal stack up to 108", "quartal-voicings", 3, "above", {93}, nullptr, std::nullopt},
      {"crowded top, empty melody", "smooth-pop-chords", 3, "above", none, nullptr, std::nullopt},
      {"crowded top only for chord-based", "smooth-pop-chords", 3, "above", {90}, "melodic-line", std::nullopt},
      {"crowded top with empty strategy", "smooth-pop-chords", 3, "above", {90}, "", 2},
      {"two voices above stay", "smooth-pop-chords", 2, "above", {100}, nullptr, std::nullopt},
      {"low gospel", "gospel-voicings", 3, "below", {60, 44}, nullptr, 2},
      {"gospel at 45 stays", "gospel-voicings", 3, "below", {60, 45}, nullptr, std::nullopt},
      {"sub-bass, very low melody", "basic-triads", 3, "below", {42, 60}, nullptr, 2},
      {"sub-bass, low melody", "basic-triads", 3, "below", {50}, nullptr, 1},
      {"sub-bass at 43", "basic-triads", 3, "below", {43}, nullptr, 1},
      {"53 stays", "basic-triads", 3, "below", {53}, nullptr, std::nullopt},
      {"sub-bass skips add-richness", "add-richness", 3, "below", {40}, nullptr, std::nullopt},
      {"both, low melody", "basic-triads", 3, "both", {50}, nullptr, 2},
      {"both, quartal keeps its own", "quartal-voicings", 3, "both", {50}, nullptr, std::nullopt},
      {"melodic line, sub-bass", "basic-triads", 3, "below", {40}, "melodic-line", 1},
      {"melodic line, both", "basic-triads", 3, "both", {40}, "melodic-line", std::nullopt},
      {"two voices below", "basic-triads", 2, "below", {40}, nullptr, std::nullopt},
      {"no placement", "basic-triads", 3, nullptr, {40}, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    OracleInput in = base_request(c.preset, c.voices, melody_of(c.pitches));
    // The guards are needed because a null pointer must not be assigned to a string; a skipped
    // assignment also keeps the field as the request built it.
    if (c.placement) in.placement = c.placement;
    if (c.strategy) in.styleProfile.voiceLeading.candidateStrategy = c.strategy;
    const policy::SoftRedistributionResult r = policy::apply_oracle_soft_redistribution(in);
    EXPECT_EQ(r.aboveVoiceCount, c.above) << c.what;
    // Starts from a full copy of the request and changes just the two fields a move may touch, so
    // a move that altered anything else would fail the comparison. Without a move the input must
    // come back unchanged.
    OracleInput expected = in;
    if (c.above) {
      expected.placement = "both";
      expected.aboveVoiceCount = c.above;
    }
    EXPECT_EQ(r.input, expected) << c.what;
  }
}

TEST(OracleRoutePolicy, SubBassRoughnessCap) {
  // The lowest pitch counts, not the first: 52 is low enough although the melody opens on 60. The
  // checks below then change one argument at a time, and an absent preset or placement, a
  // fractional voice count or an empty melody each turn the cap off.
  const auto low = melody_of({60, 52});
  EXPECT_TRUE(policy::should_apply_sub_bass_roughness_cap("basic-triads", "below", 3, low));
  EXPECT_FALSE(policy::should_apply_sub_bass_roughness_cap(std::nullopt, "below", 3, low));
  EXPECT_FALSE(policy::should_apply_sub_bass_roughness_cap("basic-triads", std::nullopt, 3, low));
  EXPECT_FALSE(policy::should_apply_sub_bass_roughness_cap("basic-triads", "both", 3, low));
  EXPECT_FALSE(policy::should_apply_sub_bass_roughness_cap("basic-triads", "below", 3.5, low));
  EXPECT_FALSE(policy::should_apply_sub_bass_roughness_cap("gospel-voicings", "below", 3, low));
  EXPECT_FALSE(policy::should_apply_sub_bass_roughness_cap("basic-triads", "below", 3, {}));
  // One NaN pitch makes the lowest pitch NaN, which is below nothing.
  EXPECT_FALSE(policy::should_apply_sub_bass_roughness_cap("basic-triads", "below", 3, melody_of({40, kNaN})));
}

TEST(OracleRoutePolicy, SoftRedistributionJsonLeavesOutAnAbsentCount) {
  const OracleInput in = base_request("basic-triads", 3, melody_of({50}), "below");
  const auto moved = policy::apply_oracle_soft_redistribution(in);
  // The expected text embeds the serialized input, so the test fixes the member order and the
  // count's name without repeating the whole request. For the two-voice request no voice moves,
  // and the count is left out rather than written as null.
  EXPECT_EQ(tsr::json::to_json_text(moved),
            R"({"input":)" + tsr::json::to_json_text(moved.input) + R"(,"aboveVoiceCount":1})");
  const auto kept = policy::apply_oracle_soft_redistribution(base_request("basic-triads", 2));
  EXPECT_EQ(tsr::json::to_json_text(kept), R"({"input":)" + tsr::json::to_json_text(kept.input) + "}");
  // Reads the text back, so that writer and reader are shown to agree on the count and on the
  // changed placement.
  const auto back = tsr::json::from_json_text<policy::SoftRedistributionResult>(tsr::json::to_json_text(moved));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->aboveVoiceCount, 1);
  EXPECT_EQ(back->input.placement, "both");
}

// ---- Runtime telemetry ----

TEST(OracleRoutePolicy, RuntimeTelemetryReplacesTheRouteEntries) {
  harmony_core::engine::tier1_orchestrator::Tier1Result tier1;
  tier1.planning.plannerMode = "phrase-sequence-planner";
  tier1.planning.phraseDetectionMethod = "rules";
  tier1.planning.phraseModelLoaded = true;
  tier1.planning.phraseDetectionConfidence = 0.25;
  tier1.planning.plannerDiagnostics["phraseCount"] = tsr::json::Value(2.0);
  tier1.planning.plannerDiagnostics["usedNeuralProposals"] = tsr::json::Value(false);

  harmony_core::engine::tier3_types::Tier3Output out;
  out.metadata.tier3Time = 12;
  out.metadata.finalDefectCount = 3;
  // Old values are planted in the route and mode so that the checks show they are overwritten,
  // while the time and defect count set beside them must survive.
  out.metadata.resolvedRoute = "stale";
  out.metadata.tier3Mode = "stale";

  policy::annotate_oracle_runtime_telemetry(out, tier1, "simultaneous-viterbi-tier3", 5, false);
  // A reference into the output, so the later checks through it see the current state and not a
  // snapshot.
  const auto& meta = out.metadata;
  EXPECT_EQ(meta.resolvedRoute, "simultaneous-viterbi-tier3");
  EXPECT_EQ(meta.tier3Mode, "iterative-refinement");
  EXPECT_EQ(meta.tier3Role, "tier3b-soft-refinement");
  EXPECT_EQ(meta.configuredMaxIterations, 5);
  EXPECT_EQ(meta.plannerMode, "phrase-sequence-planner");
  EXPECT_EQ(meta.phraseDetectionMethod, "rules");
  EXPECT_EQ(meta.phraseModelLoaded, true);
  EXPECT_EQ(meta.phraseDetectionConfidence, 0.25);
  EXPECT_EQ(tsr::json::to_string(*meta.plannerDiagnostics), R"({"phraseCount":2,"usedNeuralProposals":false})");
  // Entries the route wrote stay.
  EXPECT_EQ(meta.tier3Time, 12);
  EXPECT_EQ(meta.finalDefectCount, 3);

  // The diagnostics are a separate copy.
  tier1.planning.plannerDiagnostics["phraseCount"] = tsr::json::Value(9.0);
  EXPECT_EQ(tsr::json::to_string(*meta.plannerDiagnostics), R"({"phraseCount":2,"usedNeuralProposals":false})");

  // The same output is annotated again, so this also shows that values from the previous call are
  // replaced. The route decides before the count does: with 0 iterations the hybrid route reports
  // "not-run", and the simultaneous route below reports "repair-only".
  policy::annotate_oracle_runtime_telemetry(out, tier1, "hybrid-multi-voice", 0, false);
  EXPECT_EQ(out.metadata.resolvedRoute, "hybrid-multi-voice");
  EXPECT_EQ(out.metadata.tier3Mode, "not-run");
  EXPECT_EQ(out.metadata.tier3Role, "none");
  EXPECT_EQ(out.metadata.configuredMaxIterations, 0);

  policy::annotate_oracle_runtime_telemetry(out, tier1, "simultaneous-viterbi-tier3", 0, false);
  EXPECT_EQ(out.metadata.tier3Mode, "repair-only");
  EXPECT_EQ(out.metadata.tier3Role, "tier3a-deterministic-repair");
}

TEST(OracleRoutePolicy, PipelineReportsFiveIterationsForQuartalOnTheSimultaneousRoute) {
  const auto response = harmony_core::api::plan_pipeline(
      api_requests::request("quartal-voicings", 3, api_requests::four_notes(), "below"));
  ASSERT_TRUE(response.ok()) << response.error();
  // Stops the test on another route, since the mode checked below depends on it and would then be
  // "not-run" whatever the iteration count.
  ASSERT_EQ(response->route, "simultaneous-viterbi-tier3");
  EXPECT_EQ(response->tier3Output.metadata.configuredMaxIterations, 5);
  EXPECT_EQ(response->tier3Output.metadata.tier3Mode, "iterative-refinement");
}
