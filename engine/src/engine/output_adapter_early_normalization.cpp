/*
 * Gives TSR_PENDING the name of the early normalization passes and returns; the voices, their
 * count and the range arguments are not read in this body.
 */
#include "engine/output_adapter_early_normalization.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_early_normalization {

void run_output_adapter_early_normalization_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                                   const EarlyNormalizationArgs&) {
  TSR_PENDING("run_output_adapter_early_normalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_early_normalization
