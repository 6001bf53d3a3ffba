#pragma once
// The tension arc of one phrase: how its chord tensions build towards a
// climax, how good that climax is, how the phrase resolves and how closely
// the tensions follow a target curve, folded into one score from 0 to 100.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::tier3_phrase_arc_scoring {

struct PhraseHarmonyData {
  std::vector<double> positions;  // carried; the evaluation does not read it
  std::vector<double> tensionValues;
  std::vector<double> targetTensions;
  std::vector<std::string> chordFunctions;  // roman numerals
  double endingInterval = 0;                // melody minus harmony at the last note
  friend bool operator==(const PhraseHarmonyData&, const PhraseHarmonyData&) = default;
};

struct PhraseArcScore {
  double overall = 0;  // 0 to 100
  double buildQuality = 0;
  double climaxQuality = 0;
  double resolutionQuality = 0;
  double climaxPosition = 0;  // index of the first largest tension
  double tensionAlignment = 0;
  friend bool operator==(const PhraseArcScore&, const PhraseArcScore&) = default;
};

PhraseArcScore evaluate_phrase_arc(const PhraseHarmonyData& data);

}  // namespace harmony_core::engine::tier3_phrase_arc_scoring

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::tier3_phrase_arc_scoring::PhraseHarmonyData> {
  using T = harmony_core::engine::tier3_phrase_arc_scoring::PhraseHarmonyData;
  static constexpr std::string_view name = "struct PhraseHarmonyData";
  static constexpr auto fields = std::make_tuple(
      field("positions", &T::positions), field("tensionValues", &T::tensionValues),
      field("targetTensions", &T::targetTensions), field("chordFunctions", &T::chordFunctions),
      field("endingInterval", &T::endingInterval));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::tier3_phrase_arc_scoring::PhraseArcScore> {
  using T = harmony_core::engine::tier3_phrase_arc_scoring::PhraseArcScore;
  static constexpr std::string_view name = "struct PhraseArcScore";
  static constexpr auto fields = std::make_tuple(
      field("overall", &T::overall), field("buildQuality", &T::buildQuality),
      field("climaxQuality", &T::climaxQuality), field("resolutionQuality", &T::resolutionQuality),
      field("climaxPosition", &T::climaxPosition), field("tensionAlignment", &T::tensionAlignment));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
