#include "families/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_chord_revoice {

void run_close_harmony_chord_revoice_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                          const CloseHarmonyChordRevoiceArgs&) {
  TSR_PENDING("run_close_harmony_chord_revoice_pass");
}

void run_close_harmony_compaction_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                       const CloseHarmonyCompactionArgs&) {
  TSR_PENDING("run_close_harmony_compaction_pass");
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_chord_revoice
