#pragma once
// Builds the tier-2 input of a route from the request and its tier-1 plan.

#include <optional>
#include <vector>

#include "planning/tier1_orchestrator.hpp"
#include "request/input_adapter.hpp"
#include "tessiro/json/value.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::oracle_tier2_input_builder {

// The handed predictions as records; an entry that is no prediction record is left out.
std::optional<std::vector<tier2_types::NeuralVoicingPrediction>> read_neural_voicing_predictions(
    const std::optional<std::vector<tsr::json::Value>>& predictions);

tier2_types::Tier2Input build_oracle_tier2_input(const input_adapter::OracleInput& request,
                                                 const tier1_orchestrator::Tier1Result& tier1,
                                                 const std::optional<std::vector<tsr::json::Value>>& predictions);

}  // namespace harmony_core::engine::oracle_tier2_input_builder
