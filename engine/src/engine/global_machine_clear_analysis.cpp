/*
 * Passes its name to TSR_PENDING and returns a default envelope, whose status is NotEvaluated and
 * not Clear.
 */
#include "engine/global_machine_clear_analysis.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::global_machine_clear_analysis {

GlobalMachineClearEnvelope analyze_global_machine_clear(const GlobalMachineClearAnalysisInput&) {
  TSR_PENDING("analyze_global_machine_clear");
  return {};
}

}  // namespace harmony_core::engine::global_machine_clear_analysis
