#include "families/full_chords/output_adapter_full_chords_vl1_voicing.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing {

void run_full_chords_vl1_voicing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                      const FullChordsVl1Args&) {
  TSR_PENDING("run_full_chords_vl1_voicing_pass");
}

void run_full_chords_vl1_part_order(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                    const FullChordsVl1Args&) {
  TSR_PENDING("run_full_chords_vl1_part_order");
}

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing
