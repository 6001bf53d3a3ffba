#pragma once
// Vertical and horizontal voice-leading checks: spacing of neighbouring
// voices, voice crossings, and parallel fifths and octaves between two
// successive verticals. A vertical lists its pitches from the highest voice
// down; voice indices are indices into that list.

#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::constraint_satisfaction {

using tier2_types::Violation;
using tier2_types::ViolationType;

// The findings of one pair of verticals, split by severity, each in the
// order found.
struct ConstraintCheckResult {
  std::vector<Violation> hardViolations;
  std::vector<Violation> softViolations;
  friend bool operator==(const ConstraintCheckResult&, const ConstraintCheckResult&) = default;
};

// Neighbouring voices more than an octave apart ("hard"); the lowest pair may
// span up to 19 semitones and is only "soft" beyond that.
std::vector<Violation> check_spacing(std::span<const double> vertical, double position);
// A lower voice strictly above its upper neighbour ("hard").
std::vector<Violation> detect_voice_crossing(std::span<const double> vertical, double position);
// Two voices moving the same way from a fifth to a fifth or from an octave
// (or unison) to an octave, compound intervals included ("hard"). Verticals of
// different lengths are compared over the shorter one.
std::vector<Violation> detect_parallel_perfects(std::span<const double> previous, std::span<const double> current,
                                                double position);
// Parallels (when both verticals have pitches), then crossings and spacing of
// the current vertical.
ConstraintCheckResult check_constraints(std::span<const double> previous, std::span<const double> current,
                                        double position);

}  // namespace harmony_core::engine::constraint_satisfaction

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::constraint_satisfaction::ConstraintCheckResult> {
  using T = harmony_core::engine::constraint_satisfaction::ConstraintCheckResult;
  static constexpr std::string_view name = "struct ConstraintCheckResult";
  static constexpr auto fields =
      std::make_tuple(field("hardViolations", &T::hardViolations), field("softViolations", &T::softViolations));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
