#pragma once
// What the "simple-harmony-octaves-fifths" passes share: their gate and the
// interval class of a harmony pitch against the melody.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "harmony_core/types.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::power_chords_support {

// Melody present, the preset and placement exactly as asked, and the asked
// number of voices.
inline bool power_chords_gate(std::span<const types::Note> melody, std::optional<std::string_view> preset,
                              std::optional<std::string_view> placement, std::string_view want_placement,
                              std::size_t voice_count, std::size_t want_count) {
  return !melody.empty() && preset && *preset == "simple-harmony-octaves-fifths" && placement &&
         *placement == want_placement && voice_count == want_count;
}

// |x - m| mod 12 with the floating remainder.
inline double interval_class(double x, double m) { return jsmath::js_rem12(std::fabs(x - m)); }

inline bool perfect_class(double c) { return c == 0 || c == 7; }

// The offsets around a present or previous pitch that the passes try.
inline constexpr double kPowerOffsets[] = {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                           1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 17, 19, 24};

}  // namespace harmony_core::engine::power_chords_support
