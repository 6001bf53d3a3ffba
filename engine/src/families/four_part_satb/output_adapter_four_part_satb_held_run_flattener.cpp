#include "families/four_part_satb/output_adapter_four_part_satb_held_run_flattener.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener {

void run_output_adapter_four_part_satb_held_run_flattener_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                               std::size_t, const HeldRunFlattenerArgs&) {
  TSR_PENDING("run_output_adapter_four_part_satb_held_run_flattener_pass");
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener
