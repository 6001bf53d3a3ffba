/*
 * Turns a position in a phrase into scoring modifiers in three layers. The position is first
 * sorted into one of five roles, and the role selects a fixed row of a table. Sensitivity then
 * stretches or shrinks that row's distance from the neutral values, and creativity finally nudges
 * a few fields that depend on the role. Each layer calls the one before it, and no state is kept
 * between calls.
 */
#include "voicing/phrase_arc_scoring.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace harmony_core::engine::phrase_arc_scoring {

namespace {

// Modifiers of every role, in role order.
constexpr std::array<PhraseArcModifiers, 5> kRoleModifiers = {{
    {0.2, 0.4, 0.3, 1.2, 1.0},
    {0.5, 0.8, 0.2, 0.8, 0.8},
    {0.8, 0.6, 0.1, 0.6, 0.6},
    {0.4, 0.4, 0.6, 1.0, 1.2},
    {0.1, 0.2, 0.9, 1.5, 1.5},
}};

// Math.min / Math.max: a NaN operand gives NaN.
double js_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}
double js_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

// Sensitivity 0 gives the neutral value, 1 the table value, and more than 1 overshoots it. A value
// of 0.8 with neutral 0.5 and sensitivity 0.5 gives 0.65.
double scaled(double value, double neutral, double sensitivity) {
  const double offset = value - neutral;
  const double moved = offset * sensitivity;
  return moved + neutral;
}

}  // namespace

PhraseRole classify_phrase_role(double phrase_position) {
  if (std::isnan(phrase_position)) return PhraseRole::Resolution;
  const double x = phrase_position < 1 ? phrase_position : 1.0;
  // Each limit belongs to the later role: 0.15 is already Building and 0.9 already Resolution.
  // Negative positions count as Onset.
  if (x <= 0 || x < 0.15) return PhraseRole::Onset;
  if (x < 0.55) return PhraseRole::Building;
  if (x < 0.75) return PhraseRole::Climax;
  if (x < 0.9) return PhraseRole::PreResolution;
  return PhraseRole::Resolution;
}

PhraseArcModifiers get_phrase_arc_modifiers(PhraseRole role) {
  // The enum value is the row index, so the order of PhraseRole and of the table must change
  // together. A value outside the enum makes at() throw.
  return kRoleModifiers.at(static_cast<std::size_t>(role));
}

// Values are not blended between roles; they jump at each role's limit.
PhraseArcModifiers get_interpolated_modifiers(double phrase_position) {
  return get_phrase_arc_modifiers(classify_phrase_role(phrase_position));
}

PhraseArcModifiers get_scaled_modifiers(double phrase_position, double sensitivity) {
  const PhraseArcModifiers row = get_interpolated_modifiers(phrase_position);
  const PhraseArcModifiers& n = kNeutralModifiers;
  return PhraseArcModifiers{
      scaled(row.dissonanceTolerance, n.dissonanceTolerance, sensitivity),
      scaled(row.motionEncouragement, n.motionEncouragement, sensitivity),
      scaled(row.resolutionPressure, n.resolutionPressure, sensitivity),
      scaled(row.consonanceBonus, n.consonanceBonus, sensitivity),
      scaled(row.leapPenaltyMultiplier, n.leapPenaltyMultiplier, sensitivity),
  };
}

PhraseArcModifiers get_creativity_adjusted_modifiers(double phrase_position, double sensitivity, double creativity) {
  PhraseArcModifiers m = get_scaled_modifiers(phrase_position, sensitivity);
  if (creativity <= 0) return m;
  const double c = creativity;
  switch (classify_phrase_role(phrase_position)) {
    case PhraseRole::Onset:
      break;
    case PhraseRole::Building:
      // The cap applies to the scaled value too, so a high sensitivity that pushed it past 1 is
      // pulled back here.
      m.motionEncouragement = js_min(1, m.motionEncouragement + c * 0.1);
      break;
    case PhraseRole::Climax:
      m.dissonanceTolerance = js_min(1, m.dissonanceTolerance + 0.15 * c);
      // Leaps get cheaper but not below 0.3: at sensitivity 1, creativity 1 gives 0.4 and
      // creativity 2 stops at 0.3.
      m.leapPenaltyMultiplier = js_max(0.3, m.leapPenaltyMultiplier + c * -0.2);
      break;
    case PhraseRole::PreResolution:
      m.resolutionPressure = js_min(1, m.resolutionPressure + c * 0.05);
      break;
    case PhraseRole::Resolution:
      // The consonance bonus has no cap and grows with creativity.
      m.consonanceBonus = m.consonanceBonus + 0.2 * c;
      m.resolutionPressure = js_min(1, m.resolutionPressure + c * 0.1);
      break;
  }
  return m;
}

}  // namespace harmony_core::engine::phrase_arc_scoring
