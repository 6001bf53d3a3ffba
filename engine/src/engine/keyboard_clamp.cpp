/*
 * Passes its name to TSR_PENDING, folds no note, and returns counts of zero for both moved notes
 * and melody crossings.
 */
#include "engine/keyboard_clamp.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::keyboard_clamp {

KeyboardClampCounts clamp_to_keyboard_counted(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                              const std::vector<types::Note>&) {
  TSR_PENDING("clamp_to_keyboard_counted");
  return KeyboardClampCounts{};
}

}  // namespace harmony_core::engine::keyboard_clamp
