#pragma once
// Thinning of large voicing lists so that every inversion keeps a share: a
// guaranteed minimum per inversion first, then the rest of the budget split by
// fixed weights that favour root position. Also a measure of how evenly a set
// of voicings uses the twelve pitch classes.

#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessiro/json/record.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::inversion_diversity {

using tier2_types::VoicingNode;

struct InversionBucket {
  double inversion = 0;  // 0, 1 or 2
  std::vector<VoicingNode> voicings;
  friend bool operator==(const InversionBucket&, const InversionBucket&) = default;
};

struct InversionDiversityConfig {
  double totalBudget = 200;
  double minPerInversion = 20;
  double rootPositionWeight = 1.5;
  friend bool operator==(const InversionDiversityConfig&, const InversionDiversityConfig&) = default;
};

// The selection the voicing generators apply to lists over their budget.
inline constexpr InversionDiversityConfig kDefaultInversionDiversityConfig{200, 20, 1.5};

// Three buckets, for inversions 0, 1 and 2 in that order, each with copies of
// its voicings in input order; an inversion of 3 or more counts as 2. An
// inversion that is negative, fractional or not a number is a broken
// invariant (panics).
std::vector<InversionBucket> categorize_by_inversion(std::span<const VoicingNode> voicings);

// The voicings themselves when the budget covers them; otherwise up to
// `minPerInversion` from each bucket, then weighted shares of what is left
// of the budget, each share taken from the budget still remaining.
std::vector<VoicingNode> select_diverse_voicings(std::span<const VoicingNode> voicings,
                                                 const InversionDiversityConfig& config);

// Normalised entropy (0 to 1) of the pitch classes of all pitches.
double compute_pitch_class_diversity(std::span<const VoicingNode> voicings);

}  // namespace harmony_core::engine::inversion_diversity

namespace tsr::json {

template <>
struct RecordDef<harmony_core::engine::inversion_diversity::InversionBucket> {
  using T = harmony_core::engine::inversion_diversity::InversionBucket;
  static constexpr std::string_view name = "struct InversionBucket";
  static constexpr auto fields = std::make_tuple(field("inversion", &T::inversion), field("voicings", &T::voicings));
  static constexpr auto array_form = ArrayForm::Exact;
};

template <>
struct RecordDef<harmony_core::engine::inversion_diversity::InversionDiversityConfig> {
  using T = harmony_core::engine::inversion_diversity::InversionDiversityConfig;
  static constexpr std::string_view name = "struct InversionDiversityConfig";
  static constexpr auto fields =
      std::make_tuple(field("totalBudget", &T::totalBudget), field("minPerInversion", &T::minPerInversion),
                      field("rootPositionWeight", &T::rootPositionWeight));
  static constexpr auto array_form = ArrayForm::Exact;
};

}  // namespace tsr::json
