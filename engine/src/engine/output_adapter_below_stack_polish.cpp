/*
 * Defines the shared below-stack polish entry point, which passes its name to TSR_PENDING and,
 * with its parameters left unnamed, reads and changes no voice itself.
 */
#include "engine/output_adapter_below_stack_polish.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_below_stack_polish {

void run_output_adapter_shared_below_stack_polish_passes(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                         std::size_t, const SharedBelowStackPolishArgs&) {
  TSR_PENDING("run_output_adapter_shared_below_stack_polish_passes");
}

}  // namespace harmony_core::engine::output_adapter_below_stack_polish
