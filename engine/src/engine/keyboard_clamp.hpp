#pragma once
// The keyboard-range clamp that follows the voice-leading stage: folds every
// harmony pitch into 21..108 by octaves and counts what it moved.

#include <cstddef>
#include <vector>

#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::keyboard_clamp {

struct KeyboardClampCounts {
  std::size_t moved = 0;             // notes folded
  std::size_t melody_crossings = 0;  // downward folds that crossed the sounding melody note
  friend bool operator==(const KeyboardClampCounts&, const KeyboardClampCounts&) = default;
};

KeyboardClampCounts clamp_to_keyboard_counted(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                              const std::vector<types::Note>& melody);

}  // namespace harmony_core::engine::keyboard_clamp
