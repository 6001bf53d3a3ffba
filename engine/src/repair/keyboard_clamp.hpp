#pragma once
// The keyboard-range clamp that follows the voice-leading stage and ends the
// request chain: folds every harmony pitch into 21..108 (A0 to C8) by whole
// octaves, so pitch classes stay, and counts what it moved.

#include <cstddef>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::keyboard_clamp {

inline constexpr double kKeyboardLow = 21;
inline constexpr double kKeyboardHigh = 108;

struct KeyboardClampCounts {
  std::size_t moved = 0;             // notes folded
  std::size_t melody_crossings = 0;  // downward folds that crossed the sounding melody note
  friend bool operator==(const KeyboardClampCounts&, const KeyboardClampCounts&) = default;
};

// True when QV_NO_KEYBOARD_CLAMP is "1" (read once per process).
bool keyboard_clamp_disabled();

// One pitch folded into the keyboard by octaves; 21 and 108 stay, and so does
// a pitch that is not finite. A pitch far outside is first brought near by its
// exact remainder, so no pitch loops long.
double fold_into_keyboard(double pitch);

// Folds every harmony note into the keyboard. A fold down counts as a melody
// crossing when the melody note sounding at the note's start lies at or above
// the new pitch and below the old one.
KeyboardClampCounts clamp_to_keyboard_counted(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                              const std::vector<types::Note>& melody);

}  // namespace harmony_core::engine::keyboard_clamp
