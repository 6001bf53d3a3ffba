#pragma once
// The route policy of a generation request: soft redistribution of the
// harmony voices around the melody, the tier-1 configuration, the route name
// and the runtime telemetry written into the tier-3 result.

#include <optional>
#include <string_view>
#include <vector>

#include "planning/tier1_orchestrator.hpp"
#include "request/input_adapter.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/record.hpp"

namespace harmony_core::engine::oracle_route_policy {

using input_adapter::OracleInput;

// The request after soft redistribution.
struct SoftRedistributionResult {
  OracleInput input;                      // a full copy, also when nothing changed
  std::optional<double> aboveVoiceCount;  // present exactly when a redistribution was applied
  friend bool operator==(const SoftRedistributionResult&, const SoftRedistributionResult&) = default;
};

// True for three voices below a melody that reaches under 53, except for the
// presets that keep their own low register ("add-richness",
// "quartal-voicings", "gospel-voicings").
bool should_apply_sub_bass_roughness_cap(const std::optional<std::string>& preset,
                                         const std::optional<std::string>& placement, double voice_count,
                                         const std::vector<types::Note>& melody_notes);

// Moves harmony voices to the other side of the melody where the requested
// placement would push them out of a usable register.
SoftRedistributionResult apply_oracle_soft_redistribution(const OracleInput& request);

// True when the phrase-sequence planner suits the request's preset and melody
// shape (melody-aligned, two voices above).
bool should_enable_oracle_scoped_planner_by_default(const OracleInput& request);

// The tier-1 configuration of the request, starting from `base` when given.
tier1_orchestrator::Tier1Config resolve_oracle_tier1_config(
    const OracleInput& request, const std::optional<tier1_orchestrator::Tier1Config>& base);

// The name of the generation route the request takes.
std::string_view resolve_oracle_pipeline_route(const OracleInput& request);

// What tier 3 does on `route`: "iterative-refinement", "repair-only" or "not-run".
std::string_view resolve_oracle_tier3_execution_mode(std::string_view route, bool skip_refinement,
                                                     double configured_iterations);

// The role of a tier-3 execution mode: "tier3b-soft-refinement",
// "tier3a-deterministic-repair" or "none".
std::string_view resolve_oracle_tier3_execution_role(std::string_view mode);

// The refinement iteration count to use: 5 for "quartal-voicings", else the
// configured count.
double get_configured_tier3_iterations(const OracleInput& request, double configured_iterations);

// Records in the tier-3 metadata which route ran, what tier 3 did and how
// tier 1 planned.
void annotate_oracle_runtime_telemetry(tier3_types::Tier3Output& output, const tier1_orchestrator::Tier1Result& tier1,
                                       std::string_view route, double configured_iterations, bool skip_refinement);

}  // namespace harmony_core::engine::oracle_route_policy

template <>
struct tsr::json::RecordDef<harmony_core::engine::oracle_route_policy::SoftRedistributionResult> {
  using T = harmony_core::engine::oracle_route_policy::SoftRedistributionResult;
  static constexpr std::string_view name = "struct SoftRedistributionResult";
  static constexpr auto fields =
      std::make_tuple(field("input", &T::input), field("aboveVoiceCount", &T::aboveVoiceCount));
};
