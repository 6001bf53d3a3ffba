/*
 * Passes its name to TSR_PENDING and returns a default tier-2 input; request, tier-1 result and
 * the optional JSON values do not influence what the caller gets.
 */
#include "engine/oracle_tier2_input_builder.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::oracle_tier2_input_builder {

tier2_types::Tier2Input build_oracle_tier2_input(const input_adapter::OracleInput&,
                                                 const tier1_orchestrator::Tier1Result&,
                                                 const std::optional<std::vector<tsr::json::Value>>&) {
  TSR_PENDING("build_oracle_tier2_input");
  return tier2_types::Tier2Input{};
}

}  // namespace harmony_core::engine::oracle_tier2_input_builder
