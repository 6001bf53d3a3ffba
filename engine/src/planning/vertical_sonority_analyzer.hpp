#pragma once
// Substitute chords for a planned chord that a style preset's taste allows,
// each with its letter-name symbol and how much it shares with the current
// chord. Read-only; independent of any generated result.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::vertical_sonority_analyzer {

struct PresetChordAlternativeInput {
  std::string preset;
  std::string currentChordSymbol;  // roman numeral relative to the tonic
  double tonicPitchClass = 0;
  bool isMinor = false;
  std::optional<double> maxSuggestions;  // 3 when absent
  friend bool operator==(const PresetChordAlternativeInput&, const PresetChordAlternativeInput&) = default;
};

struct PresetChordAlternative {
  std::string chordSymbol;
  std::string absoluteName;          // the recognised chord's symbol, else chordSymbol
  std::vector<double> pitchClasses;  // normalised, distinct, ascending
  double overlapWithCurrentCount = 0;
  double overlapWithCurrentRatio = 0;
  friend bool operator==(const PresetChordAlternative&, const PresetChordAlternative&) = default;
};

// "adventurous", "moderate" or "conservative" (exact comparison of the id).
std::string_view resolve_preset_substitution_intensity(std::string_view preset);

// The substitutes in the order of the substitution list, repeats dropped, at
// most max(1, maxSuggestions) of them.
std::vector<PresetChordAlternative> suggest_preset_chord_alternatives(const PresetChordAlternativeInput& input);

}  // namespace harmony_core::engine::vertical_sonority_analyzer

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::vertical_sonority_analyzer::PresetChordAlternativeInput> {
  using T = harmony_core::engine::vertical_sonority_analyzer::PresetChordAlternativeInput;
  static constexpr std::string_view name = "struct PresetChordAlternativeInput";
  static constexpr auto fields = std::make_tuple(
      field("preset", &T::preset), field("currentChordSymbol", &T::currentChordSymbol),
      field("tonicPitchClass", &T::tonicPitchClass), field("isMinor", &T::isMinor),
      field("maxSuggestions", &T::maxSuggestions));
};

template <>
struct RecordDef<harmony_core::engine::vertical_sonority_analyzer::PresetChordAlternative> {
  using T = harmony_core::engine::vertical_sonority_analyzer::PresetChordAlternative;
  static constexpr std::string_view name = "struct PresetChordAlternative";
  static constexpr auto fields = std::make_tuple(
      field("chordSymbol", &T::chordSymbol), field("absoluteName", &T::absoluteName),
      field("pitchClasses", &T::pitchClasses), field("overlapWithCurrentCount", &T::overlapWithCurrentCount),
      field("overlapWithCurrentRatio", &T::overlapWithCurrentRatio));
};

}  // namespace tsr::json
