#include "families/full_chords/output_adapter_full_chords_blocked_third_soften.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_full_chords_blocked_third_soften {

void run_output_adapter_full_chords_blocked_third_soften_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                              std::size_t, const FullChordsBlockedThirdSoftenArgs&) {
  TSR_PENDING("run_output_adapter_full_chords_blocked_third_soften_pass");
}

}  // namespace harmony_core::engine::output_adapter_full_chords_blocked_third_soften
