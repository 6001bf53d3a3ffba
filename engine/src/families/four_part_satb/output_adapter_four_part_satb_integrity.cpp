#include "families/four_part_satb/output_adapter_four_part_satb_integrity.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_integrity {

void run_output_adapter_four_part_satb_integrity_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                      std::size_t, const FourPartSatbIntegrityArgs&) {
  TSR_PENDING("run_output_adapter_four_part_satb_integrity_pass");
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_integrity
