#pragma once
// The arc of a phrase: a position within it (0 at its start, 1 at its end)
// gives a role and five modifiers of how much dissonance and motion are
// welcome, how strongly the line should resolve, how much consonance is
// rewarded and how heavily leaps weigh.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "tessiro/json/record.hpp"

namespace harmony_core::engine::phrase_arc_scoring {

enum class PhraseRole : std::uint8_t { Onset, Building, Climax, PreResolution, Resolution };

inline constexpr std::array<std::string_view, 5> kPhraseRoleNames = {"onset", "building", "climax",
                                                                     "pre-resolution", "resolution"};

struct PhraseArcModifiers {
  double dissonanceTolerance = 0.5;
  double motionEncouragement = 0.5;
  double resolutionPressure = 0.5;
  double consonanceBonus = 1.0;
  double leapPenaltyMultiplier = 1.0;
  friend bool operator==(const PhraseArcModifiers&, const PhraseArcModifiers&) = default;
};

// The neutral modifiers: what every role scales to at sensitivity 0.
inline constexpr PhraseArcModifiers kNeutralModifiers{};

// Role of a phrase position; positions past the end count as its end and a
// NaN position as the resolution.
PhraseRole classify_phrase_role(double phrase_position);
// The modifiers a role carries.
PhraseArcModifiers get_phrase_arc_modifiers(PhraseRole role);
// The role's modifiers.
PhraseArcModifiers get_interpolated_modifiers(double phrase_position);
// The role's modifiers moved from the neutral values by `sensitivity`.
PhraseArcModifiers get_scaled_modifiers(double phrase_position, double sensitivity);
// The scaled modifiers, bent further by a positive `creativity` in the
// building, climax, pre-resolution and resolution roles.
PhraseArcModifiers get_creativity_adjusted_modifiers(double phrase_position, double sensitivity, double creativity);

}  // namespace harmony_core::engine::phrase_arc_scoring

namespace tsr::json {

template <>
struct EnumTexts<harmony_core::engine::phrase_arc_scoring::PhraseRole> {
  static constexpr std::string_view name = "enum PhraseRole";
  static constexpr auto texts = harmony_core::engine::phrase_arc_scoring::kPhraseRoleNames;
};

template <>
struct RecordDef<harmony_core::engine::phrase_arc_scoring::PhraseArcModifiers> {
  using T = harmony_core::engine::phrase_arc_scoring::PhraseArcModifiers;
  static constexpr std::string_view name = "struct PhraseArcModifiers";
  static constexpr auto fields = std::make_tuple(
      field("dissonanceTolerance", &T::dissonanceTolerance), field("motionEncouragement", &T::motionEncouragement),
      field("resolutionPressure", &T::resolutionPressure), field("consonanceBonus", &T::consonanceBonus),
      field("leapPenaltyMultiplier", &T::leapPenaltyMultiplier));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
