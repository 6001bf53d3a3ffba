#include "engine/route_pipelines.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::route_pipelines {

tsr::Result<tier3_types::Tier3Output> run_resolved_pipeline(const OracleInput&, const tier1_orchestrator::Tier1Result&,
                                                            const std::optional<NeuralVoicingPredictions>&,
                                                            const OracleGeneratorConfig&, stochastic_sampling::Draw&,
                                                            const std::function<double()>&) {
  TSR_PENDING("run_resolved_pipeline");
  return tier3_types::Tier3Output{};
}

std::optional<std::size_t> four_part_bass_index(const OracleInput&) {
  TSR_PENDING("four_part_bass_index");
  return std::nullopt;
}

}  // namespace harmony_core::engine::route_pipelines
