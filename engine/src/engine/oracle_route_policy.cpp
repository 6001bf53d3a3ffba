/*
 * Gives neutral answers for the route decisions and passes their names to TSR_PENDING. The
 * telemetry step leaves the tier-3 result unchanged.
 */
#include "engine/oracle_route_policy.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::oracle_route_policy {

SoftRedistributionResult apply_oracle_soft_redistribution(const OracleInput& request) {
  TSR_PENDING("apply_oracle_soft_redistribution");
  // The absent count tells the caller that no redistribution was applied; the input is a full copy
  // of the request.
  return SoftRedistributionResult{request, std::nullopt};
}

tier1_orchestrator::Tier1Config resolve_oracle_tier1_config(
    const OracleInput&, const std::optional<tier1_orchestrator::Tier1Config>& base) {
  TSR_PENDING("resolve_oracle_tier1_config");
  return base.value_or(tier1_orchestrator::Tier1Config{});
}

std::string_view resolve_oracle_pipeline_route(const OracleInput&) {
  TSR_PENDING("resolve_oracle_pipeline_route");
  // An empty view, so a caller comparing it with a route name finds no match.
  return {};
}

void annotate_oracle_runtime_telemetry(tier3_types::Tier3Output&, const tier1_orchestrator::Tier1Result&,
                                       std::string_view, double, bool) {
  TSR_PENDING("annotate_oracle_runtime_telemetry");
}

}  // namespace harmony_core::engine::oracle_route_policy
