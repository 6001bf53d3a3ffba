/*
 * Defines the same-side voice ordering entry point, which takes its preset and one number as
 * optionals, so callers may omit either. The body just passes its name to TSR_PENDING.
 */
#include "engine/output_adapter_final_same_side_voice_order.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_final_same_side_voice_order {

void normalize_final_same_side_voice_order(std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t,
                                           std::optional<std::string_view>, std::optional<double>,
                                           std::span<const types::Note>) {
  TSR_PENDING("normalize_final_same_side_voice_order");
}

}  // namespace harmony_core::engine::output_adapter_final_same_side_voice_order
