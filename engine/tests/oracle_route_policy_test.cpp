/*
 * Checks how a request's strategy, voice count and voice-leading switches select a named route,
 * and how that name leads on to a tier-three mode, role and iteration count. The two table tests
 * call the policy functions directly, one on inputs built by base_request and the other mostly on
 * plain route strings. The route name links the steps and is compared as exact text. The last test
 * sends a request through the pipeline and expects the same route name in its response.
 */
#include "engine/oracle_route_policy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "api_requests.hpp"
#include "harmony_core/api.hpp"

namespace policy = harmony_core::engine::oracle_route_policy;
using harmony_core::engine::input_adapter::OracleInput;
using harmony_core::types::Note;

namespace {

// Stands in for an unusable number, both as voice count and as iteration count. Ordered
// comparisons with NaN are false, so a rule of the form "at least two" does not hold for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bare request: only the required profile members, C major.
OracleInput base_request(std::string preset, double voices, std::vector<Note> melody = api_requests::four_notes(),
                         std::optional<std::string> placement = std::nullopt) {
  // Only the input part is kept, as that is what the policy functions take. The arguments are
  // taken by value and moved on because they are not needed again.
  return api_requests::request(std::move(preset), voices, std::move(melody), std::move(placement)).input;
}


}  // namespace

// ---- Route choice ----

TEST(OracleRoutePolicy, RouteRulesInTheirOrder) {
  // Several rows set more than one switch at once, so the expected route shows which rule wins.
  // When a rule is moved or added, those are the rows that reveal a changed precedence.
  struct Case {
    const char* what;
    std::optional<std::string> strategy;
    double voices;
    bool parallels;
    std::optional<bool> shell, hybrid, per_voice, sequential, counterpoint;
    const char* expected;
  };
  // Means "not set", which is distinct from false. One constant serves both the optional string
  // and the optional bool columns.
  const std::nullopt_t no = std::nullopt;
  // Rows are best read against their neighbours. Two voices with counterpoint give "counterpoint";
  // adding the per-voice switch gives "per-voice-viterbi"; yet one voice with both switches goes
  // back to "counterpoint", so the per-voice switch does not win there. A count of 2.5 passes the
  // per-voice rule but not the hybrid or shell rules, and NaN passes none of these, leaving
  // counterpoint or the tier-three fallback.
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
    // A new input for each row, so no switch set by one row carries over to the next.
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
  // The mode depends on three things in turn. Another route, or skip set, gives "not-run" even
  // with 5 iterations. Otherwise a positive count refines, while 0, -1 and NaN only repair. The
  // row with a trailing space shows that the route name must match exactly.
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
    // Takes the mode just computed rather than the expected one, so the two functions are checked
    // as a chain.
    EXPECT_EQ(policy::resolve_oracle_tier3_execution_role(mode), c.role) << c.route;
  }
  // An unknown mode falls back to "none" instead of failing.
  EXPECT_EQ(policy::resolve_oracle_tier3_execution_role("anything"), "none");

  // For this preset the result is 5 whether the second argument is 0 or 12, so the argument does
  // not override it. For "basic-triads" the argument comes back unchanged, 12 in and 12 out.
  EXPECT_EQ(policy::get_configured_tier3_iterations(base_request("quartal-voicings", 3), 0), 5);
  EXPECT_EQ(policy::get_configured_tier3_iterations(base_request("quartal-voicings", 3), 12), 5);
  EXPECT_EQ(policy::get_configured_tier3_iterations(base_request("basic-triads", 3), 12), 12);
}

TEST(OracleRoutePolicy, PipelineReportsTheSimultaneousRouteForABareThreeVoiceProfile) {
  const auto response = harmony_core::api::plan_pipeline(
      api_requests::request("basic-triads", 3, api_requests::four_notes(), "below"));
  // Stops the test on failure, because the next line reads through the result and needs a value
  // there.
  ASSERT_TRUE(response.ok()) << response.error();
  // Agrees with the table row for three voices with nothing set, this time after the whole
  // planning call.
  EXPECT_EQ(response->route, "simultaneous-viterbi-tier3");
}
