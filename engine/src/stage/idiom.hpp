#pragma once
// Idiom declarations of the presets: which presets the voice-leading stage
// serves, and how.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace harmony_core::engine::voice_leading_stage::idiom {

// Idiom class of a preset id (exact, case-sensitive): 0 for "counterpoint",
// "basic-triads", "four-part-satb"; 1 for "close-harmony", "gospel-voicings",
// "quartal-voicings", "smooth-pop-chords"; 2 for the interval presets; 3 for
// "pedal-bass" and "add-richness"; 4 for any other id. The stage serves 0 and 1.
std::uint8_t declaration(std::string_view preset);

inline constexpr std::uint8_t kUnknown = 4;

// Harmony parts the idiom places above the tune: for "above", all of them
// below 3 voices and all but one from 3; for "both", the smaller of the voice
// count and `above_voice_count` (1 when absent); otherwise none.
std::size_t declared_above(std::optional<std::string_view> placement, std::size_t voices,
                           std::optional<std::size_t> above_voice_count);

// Texture and doubling declarations: 1 for "basic-triads" and
// "four-part-satb" (chordal texture; doubling the leading tone or a chordal
// seventh is forbidden), 0 for "counterpoint" (linear; no doubling rule), 2
// (undeclared) for every other preset.
std::uint8_t chordal_setting(std::string_view preset);
std::uint8_t doubling_contract(std::string_view preset);

}  // namespace harmony_core::engine::voice_leading_stage::idiom
