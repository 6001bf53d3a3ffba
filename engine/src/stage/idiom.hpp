#pragma once
// Idiom declarations of the presets: which presets the voice-leading stage
// serves, and how.

#include <cstdint>
#include <string_view>

namespace harmony_core::engine::voice_leading_stage::idiom {

// Idiom class of a preset id (exact, case-sensitive): 0 for "counterpoint",
// "basic-triads", "four-part-satb"; 1 for "close-harmony", "gospel-voicings",
// "quartal-voicings", "smooth-pop-chords"; 2 for the interval presets; 3 for
// "pedal-bass" and "add-richness"; 4 for any other id. The stage serves 0 and 1.
std::uint8_t declaration(std::string_view preset);

inline constexpr std::uint8_t kUnknown = 4;

}  // namespace harmony_core::engine::voice_leading_stage::idiom
