/*
 * Returns a default tier-3 output for the hybrid route after the pending marker. The draw source
 * is not used, so its state does not advance.
 */
#include "engine/route_pipelines.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::route_pipelines {

RouteResult run_hybrid_multi_voice_pipeline(const OracleInput&, const tier1_orchestrator::Tier1Result&,
                                            const std::optional<NeuralVoicingPredictions>&, stochastic_sampling::Draw&, const Clock&) {
  TSR_PENDING("run_hybrid_multi_voice_pipeline");
  return tier3_types::Tier3Output{};
}

}  // namespace harmony_core::engine::route_pipelines
