/*
 * Returns a default tier-3 output for the per-voice route after the pending marker, leaving the
 * predictions unread and the draw source untouched.
 */
#include "engine/route_pipelines.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::route_pipelines {

RouteResult run_per_voice_viterbi_pipeline(const OracleInput&, const tier1_orchestrator::Tier1Result&,
                                           const std::optional<NeuralVoicingPredictions>&, stochastic_sampling::Draw&) {
  TSR_PENDING("run_per_voice_viterbi_pipeline");
  return tier3_types::Tier3Output{};
}

}  // namespace harmony_core::engine::route_pipelines
