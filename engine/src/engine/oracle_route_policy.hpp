#pragma once
// The route policy of a generation request: soft redistribution of the
// harmony voices around the melody, the tier-1 configuration, the route name
// and the runtime telemetry written into the tier-3 result.

#include <optional>
#include <string_view>

#include "engine/input_adapter.hpp"
#include "engine/tier1_orchestrator.hpp"
#include "engine/tier3_types.hpp"

namespace harmony_core::engine::oracle_route_policy {

using input_adapter::OracleInput;

// The request after soft redistribution.
struct SoftRedistributionResult {
  OracleInput input;                      // a full copy, also when nothing changed
  std::optional<double> aboveVoiceCount;  // present exactly when a redistribution was applied
  friend bool operator==(const SoftRedistributionResult&, const SoftRedistributionResult&) = default;
};

// Moves harmony voices to the other side of the melody where the requested
// placement would push them out of a usable register.
SoftRedistributionResult apply_oracle_soft_redistribution(const OracleInput& request);

// The tier-1 configuration of the request, starting from `base` when given.
tier1_orchestrator::Tier1Config resolve_oracle_tier1_config(
    const OracleInput& request, const std::optional<tier1_orchestrator::Tier1Config>& base);

// The name of the generation route the request takes.
std::string_view resolve_oracle_pipeline_route(const OracleInput& request);

// Records in the tier-3 metadata which route ran, what tier 3 did and how
// tier 1 planned.
void annotate_oracle_runtime_telemetry(tier3_types::Tier3Output& output, const tier1_orchestrator::Tier1Result& tier1,
                                       std::string_view route, double configured_iterations, bool skip_refinement);

}  // namespace harmony_core::engine::oracle_route_policy
