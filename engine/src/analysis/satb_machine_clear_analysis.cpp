#include "analysis/satb_machine_clear_analysis.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::satb_machine_clear_analysis {

SatbMachineClearEnvelope analyze_satb_machine_clear(const SatbMachineClearInput&) {
  TSR_PENDING("analyze_satb_machine_clear");
  return {};
}

}  // namespace harmony_core::engine::satb_machine_clear_analysis
