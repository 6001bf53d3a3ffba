#pragma once
// The engine's note names: sharps only, whatever the key.

#include <optional>
#include <string_view>

namespace harmony_core::engine::converters {

// The name of a pitch or pitch class folded into 0..11 ("C", "C#", ... "B");
// absent when the folded value is not a whole number (fractions, infinities, NaN).
std::optional<std::string_view> pitch_class_to_note_name(double pitch);

}  // namespace harmony_core::engine::converters
