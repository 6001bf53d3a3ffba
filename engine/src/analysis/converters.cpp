/*
 * Folds a pitch to a pitch class and looks it up in a fixed table, so 61 gives "C#" and -1 gives
 * "B".
 */
#include "analysis/converters.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::converters {

namespace {
constexpr std::array<std::string_view, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};
}  // namespace

std::optional<std::string_view> pitch_class_to_note_name(double pitch) {
  // fmod keeps the dividend's sign, hence the second fold.
  const double pc = jsmath::js_rem12(jsmath::js_rem12(pitch) + 12.0);
  // The range test is negated so that NaN, which fails both comparisons, returns before the cast
  // to an index.
  if (!(pc >= 0.0 && pc < 12.0) || std::trunc(pc) != pc) return std::nullopt;
  return kNoteNames[static_cast<std::size_t>(pc)];
}

}  // namespace harmony_core::engine::converters
