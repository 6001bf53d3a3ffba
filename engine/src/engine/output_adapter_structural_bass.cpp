/*
 * Reaches the pending marker and reports zero changed positions, which agrees with the voice list
 * being left untouched.
 */
#include "engine/output_adapter_structural_bass.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_structural_bass {

std::size_t run_structural_bass_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                     const StructuralBassArgs&) {
  TSR_PENDING("run_structural_bass_pass");
  return 0;
}

}  // namespace harmony_core::engine::output_adapter_structural_bass
