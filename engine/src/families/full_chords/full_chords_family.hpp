#pragma once
// Preset tests of the full-chords family ("basic-triads" and "four-part-satb").

#include <optional>
#include <string_view>

namespace harmony_core::engine::full_chords_family {

// Exactly "four-part-satb"; an absent id gives false.
bool is_four_part_satb_preset(std::optional<std::string_view> preset);
// Exactly "basic-triads" or "four-part-satb"; an absent id gives false.
bool is_full_chords_family_preset(std::optional<std::string_view> preset);

}  // namespace harmony_core::engine::full_chords_family
