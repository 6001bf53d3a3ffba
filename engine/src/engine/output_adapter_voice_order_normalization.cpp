/*
 * Tells by exact, case-sensitive name whether a preset is one of the homophonic chord presets, and
 * hands back a copy of a voice list in the order given.
 */
#include "engine/output_adapter_voice_order_normalization.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_voice_order_normalization {

bool is_homophonic_chord_preset(std::optional<std::string_view> preset) {
  // An absent preset must be ruled out first, since dereferencing an empty optional is undefined;
  // it counts as not homophonic.
  if (!preset) return false;
  return *preset == "basic-triads" || *preset == "close-harmony" || *preset == "four-part-satb" ||
         *preset == "gospel-voicings" || *preset == "smooth-pop-chords";
}

std::vector<output_adapter_types::OutputHarmonyVoice> normalize_chord_voice_register_order(
    const std::vector<output_adapter_types::OutputHarmonyVoice>& voices) {
  TSR_PENDING("normalize_chord_voice_register_order");
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_voice_order_normalization
