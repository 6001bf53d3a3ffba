/*
 * Defines the early semitone smoothing entry point, whose one statement passes its name to
 * TSR_PENDING; the voices, voice count and arguments are left unread by the body.
 */
#include "engine/output_adapter_early_semitone_smoothing.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_early_semitone_smoothing {

void run_output_adapter_early_semitone_smoothing_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                        std::size_t, const EarlySemitoneSmoothingArgs&) {
  TSR_PENDING("run_output_adapter_early_semitone_smoothing_passes");
}

}  // namespace harmony_core::engine::output_adapter_early_semitone_smoothing
