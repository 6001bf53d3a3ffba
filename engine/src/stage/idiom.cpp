#include "stage/idiom.hpp"

#include <algorithm>

namespace harmony_core::engine::voice_leading_stage::idiom {

std::uint8_t declaration(std::string_view preset) {
  if (preset == "counterpoint" || preset == "basic-triads" || preset == "four-part-satb") return 0;
  if (preset == "close-harmony" || preset == "gospel-voicings" || preset == "quartal-voicings" ||
      preset == "smooth-pop-chords")
    return 1;
  if (preset == "open-harmony-3rds" || preset == "simple-harmony-3rds" || preset == "simple-harmony-6ths" ||
      preset == "simple-harmony-octaves-fifths")
    return 2;
  if (preset == "pedal-bass" || preset == "add-richness") return 3;
  return kUnknown;
}

std::size_t declared_above(std::optional<std::string_view> placement, std::size_t voices,
                           std::optional<std::size_t> above_voice_count) {
  if (placement == "above") return voices < 3 ? voices : voices - 1;
  if (placement == "both") return std::min(voices, above_voice_count.value_or(1));
  return 0;
}

std::uint8_t chordal_setting(std::string_view preset) {
  if (preset == "basic-triads" || preset == "four-part-satb") return 1;
  if (preset == "counterpoint") return 0;
  return 2;
}

std::uint8_t doubling_contract(std::string_view preset) { return chordal_setting(preset); }

}  // namespace harmony_core::engine::voice_leading_stage::idiom
