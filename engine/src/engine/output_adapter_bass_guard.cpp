/*
 * Both entry points report their own name through TSR_PENDING and read none of their parameters.
 */
#include "engine/output_adapter_bass_guard.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_bass_guard {

bool is_bass_guard_preset(std::optional<std::string_view>) {
  TSR_PENDING("is_bass_guard_preset");
  // If control gets past the macro, the answer is false for every preset, an absent one included.
  return false;
}

void run_bass_guard_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, const BassGuardArgs&) {
  TSR_PENDING("run_bass_guard_pass");
}

}  // namespace harmony_core::engine::output_adapter_bass_guard
