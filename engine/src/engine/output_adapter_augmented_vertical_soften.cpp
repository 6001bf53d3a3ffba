/*
 * The pass's entry point holds a single TSR_PENDING call carrying its own name; both parameters
 * are unnamed, so the body reads neither voices nor arguments.
 */
#include "engine/output_adapter_augmented_vertical_soften.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_augmented_vertical_soften {

void run_output_adapter_augmented_vertical_soften_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                       const AugmentedVerticalSoftenArgs&) {
  TSR_PENDING("run_output_adapter_augmented_vertical_soften_pass");
}

}  // namespace harmony_core::engine::output_adapter_augmented_vertical_soften
