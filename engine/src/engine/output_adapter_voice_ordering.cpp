/*
 * Takes the voice list by value and returns it in the order it came in. Returning the by-value
 * parameter moves it, so the list is not copied on the way out.
 */
#include "engine/output_adapter_voice_ordering.hpp"

#include <utility>

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_voice_ordering {

std::vector<output_adapter_types::OutputHarmonyVoice> run_output_adapter_voice_ordering_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice> voices, std::span<const types::Note>,
    std::optional<std::string_view>, std::optional<double>) {
  TSR_PENDING("run_output_adapter_voice_ordering_passes");
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_voice_ordering
