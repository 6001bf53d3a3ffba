/*
 * Returns a default tier-3 output for the counterpoint route after the pending marker; neither
 * argument is read.
 */
#include "engine/route_pipelines.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::route_pipelines {

RouteResult run_counterpoint_pipeline(const OracleInput&, const tier1_orchestrator::Tier1Result&) {
  TSR_PENDING("run_counterpoint_pipeline");
  return tier3_types::Tier3Output{};
}

}  // namespace harmony_core::engine::route_pipelines
