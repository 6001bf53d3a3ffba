/*
 * Maps a preset to a substitution intensity, fetches the substitute symbols for the current chord
 * at that intensity, and describes each distinct one by its pitch classes, a recognised name and
 * its overlap with the current chord. Both chords are spelled against the same tonic and mode, so
 * their pitch classes can be compared directly. No state is kept between calls.
 */
#include "planning/vertical_sonority_analyzer.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/vertical_sonority_microscope.hpp"
#include "planning/chord_substitutions.hpp"

namespace harmony_core::engine::vertical_sonority_analyzer {

namespace vsm = vertical_sonority_microscope;

std::string_view resolve_preset_substitution_intensity(std::string_view preset) {
  if (preset == "add-richness" || preset == "gospel-voicings" || preset == "quartal-voicings") return "adventurous";
  if (preset == "basic-triads" || preset == "close-harmony" || preset == "smooth-pop-chords") return "moderate";
  return "conservative";
}

std::vector<PresetChordAlternative> suggest_preset_chord_alternatives(const PresetChordAlternativeInput& input) {
  const std::vector<double> current = chord_substitutions::get_substitution_pitch_classes(
      input.currentChordSymbol, input.isMinor, input.tonicPitchClass);
  const std::string_view intensity = resolve_preset_substitution_intensity(input.preset);
  const auto candidates = chord_substitutions::get_substitutions(input.currentChordSymbol, input.isMinor, intensity);
  // fmax ignores a NaN count, so the limit stays at least 1.
  const double limit = std::fmax(1.0, input.maxSuggestions.value_or(3));

  std::vector<PresetChordAlternative> out;
  std::vector<std::string_view> visited;
  for (std::string_view symbol : candidates) {
    if (std::find(visited.begin(), visited.end(), symbol) != visited.end()) continue;
    visited.push_back(symbol);
    PresetChordAlternative alternative;
    alternative.chordSymbol = std::string(symbol);
    // Repeats are removed before the overlap is counted, and the same list feeds the chord
    // recogniser.
    alternative.pitchClasses = vsm::unique_pitch_classes(
        chord_substitutions::get_substitution_pitch_classes(symbol, input.isMinor, input.tonicPitchClass));
    const auto recognised = vsm::recognize_chord_from_pitch_classes(alternative.pitchClasses, {});
    alternative.absoluteName = recognised ? recognised->symbol : alternative.chordSymbol;
    alternative.overlapWithCurrentCount =
        static_cast<double>(vsm::intersect_pitch_classes(alternative.pitchClasses, current).size());
    // The ratio is measured against the current chord, not the substitute: sharing 2 of its 3
    // pitch classes gives 2/3. A current chord with no pitch classes gives 0 instead of a division
    // by zero.
    alternative.overlapWithCurrentRatio =
        current.empty() ? 0 : alternative.overlapWithCurrentCount / static_cast<double>(current.size());
    out.push_back(std::move(alternative));
    // The test comes after the push, so a limit of 1 still returns the first symbol.
    if (static_cast<double>(out.size()) >= limit) break;
  }
  return out;
}

}  // namespace harmony_core::engine::vertical_sonority_analyzer
