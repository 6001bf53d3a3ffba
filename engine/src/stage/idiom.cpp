/*
 * Sorts preset ids into idiom classes by exact comparison with fixed name lists, keeping no state
 * between calls.
 */
#include "stage/idiom.hpp"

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
  // An empty or differently cased id also falls through to here: "Pedal-Bass" gives 4, not 3. A
  // new preset does too until a list above names it.
  return kUnknown;
}

}  // namespace harmony_core::engine::voice_leading_stage::idiom
