#include "families/full_chords/output_adapter_full_chords_vl1_voicing/hp7a_spacing.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing {

void run_full_chords_hp7a_spacing_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                       const Hp7aArgs&) {
  TSR_PENDING("run_full_chords_hp7a_spacing_pass");
}

}  // namespace harmony_core::engine::output_adapter_full_chords_vl1_voicing::hp7a_spacing
