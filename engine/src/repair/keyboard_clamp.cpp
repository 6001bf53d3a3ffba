/*
 * Moves each harmony pitch by whole octaves until it lies on the keyboard, changing the voices in
 * place. The melody is only read, to count the downward folds that land on or pass below it.
 */
#include "repair/keyboard_clamp.hpp"

#include <cmath>

#include "request/defaults.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::keyboard_clamp {

bool keyboard_clamp_disabled() { return defaults::switches::no_keyboard_clamp(); }

double fold_into_keyboard(double pitch) {
  if (!std::isfinite(pitch)) return pitch;
  constexpr double kFar = 12.0 * 64;
  // Keeps the pitch class while bounding the loops below: 2000 becomes 876 - 12 + 8 = 872, then
  // 104 after 64 steps. Without this, a pitch like 1e18 would loop forever, since subtracting 12
  // leaves such a double unchanged.
  if (pitch > kKeyboardHigh + kFar) pitch = kKeyboardHigh + kFar - 12.0 + jsmath::js_rem12(pitch - kKeyboardHigh);
  if (pitch < kKeyboardLow - kFar) pitch = kKeyboardLow - kFar + 12.0 + jsmath::js_rem12(pitch - kKeyboardLow);
  while (pitch > kKeyboardHigh) pitch -= 12.0;
  while (pitch < kKeyboardLow) pitch += 12.0;
  return pitch;
}

namespace {

// The last melody note sounding at t, if any.
const types::Note* melody_note_at(const std::vector<types::Note>& melody, double t) {
  const types::Note* found = nullptr;
  for (const types::Note& m : melody) {
    if (m.start <= t && t < m.start + m.duration) found = &m;
  }
  return found;
}

}  // namespace

KeyboardClampCounts clamp_to_keyboard_counted(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                              const std::vector<types::Note>& melody) {
  KeyboardClampCounts counts;
  for (output_adapter_types::OutputHarmonyVoice& v : voices) {
    for (types::Note& n : v.notes) {
      const double before = n.pitch;
      n.pitch = fold_into_keyboard(before);
      if (!std::isfinite(before) || n.pitch == before) continue;  // NaN and infinities stay
      ++counts.moved;
      if (melody.empty() || !(before > n.pitch)) continue;
      // The small nudge lets a melody note that starts a rounding error after the harmony note
      // count as sounding.
      const types::Note* m = melody_note_at(melody, n.start + 1e-6);
      if (m != nullptr && n.pitch <= m->pitch && m->pitch < before) ++counts.melody_crossings;
    }
  }
  return counts;
}

}  // namespace harmony_core::engine::keyboard_clamp
