#pragma once
// The preferred truth of "simple-harmony-6ths": for one melody note, the
// sixth-based shape the harmony voices should form with the melody, and the
// absolute gaps one voice role should use because of it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"

namespace harmony_core::engine::output_adapter_wide_harmony_sixths_truth_contract {

using output_adapter_classic_harmony_3rds_truth_contract::PcSet;
using output_adapter_classic_harmony_3rds_truth_contract::Pitches;
using output_adapter_classic_harmony_3rds_truth_contract::to_pc_set;

struct ExactSixth {
  std::string side;  // "above" or "below"
  double gap = 0;    // 8 or 9
};

struct SixthAnchoredTriad {
  std::string side;
  double supportGap = 0;  // 3, 4 or 5
  double sixthGap = 0;    // 8 or 9
};

// A fifth stands in for a sixth that the chord does not hold.
struct AboveSupportRescue {
  std::optional<double> supportGap;  // 3, 4 or 5
  std::string side;
  double rescueGap = 7;
};

struct SplitSixthSupport {
  std::string anchorSide;
  double aboveGap = 0;  // distance of the voice above the melody
  double belowGap = 0;  // distance of the voice below it
};

// No sixth shape can be stated. `truthName` is the configuration's truth;
// `reason` is "missing-scale-truth", "split-support-blocked",
// "missing-triad-support" or "ui-disabled-placement".
struct SixthsBoundedFallback {
  std::string truthName;
  std::string reason;
};

using WideHarmonySixthsPreferredTruth =
    std::variant<ExactSixth, SixthAnchoredTriad, AboveSupportRescue, SplitSixthSupport, SixthsBoundedFallback>;

// "exact-sixth", "sixth-anchored-triad", "above-support-rescue",
// "split-sixth-support" or "bounded-fallback".
std::string_view wide_harmony_sixths_truth_name(const WideHarmonySixthsPreferredTruth& truth);

// True only when QV_SIXTHS_FIFTH_RESCUE is exactly "1"; read once per process.
bool wide_harmony_sixths_fifth_rescue_active();

// The first of 3, 4, 5 on the side that is a scale and chord tone other than
// the melody's pitch class and the sixth's.
std::optional<double> resolve_triad_support_gap_from_chord_set(const PcSet& scale, const PcSet& chord,
                                                               std::string_view side, double melody,
                                                               double sixth_gap);

// Whether two gaps on one side of the melody can sound together.
bool is_safe_same_side_pair(double a, double b);

// None for a configuration outside the contract.
std::optional<WideHarmonySixthsPreferredTruth> resolve_wide_harmony_sixths_preferred_truth_impl(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody, bool fifth_rescue);
// With the fifth rescue taken from the process switch.
std::optional<WideHarmonySixthsPreferredTruth> resolve_wide_harmony_sixths_preferred_truth(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody);
// With the fifth rescue always on.
std::optional<WideHarmonySixthsPreferredTruth> resolve_wide_harmony_sixths_preferred_truth_historical_sanction(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody);

// The gaps the role (its side and, for a same-side pair, its index) should
// use; none when the truth names none for it.
std::optional<std::vector<double>> resolve_wide_harmony_sixths_preferred_role_absolute_gaps_with_seam(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody,
    std::optional<double> role_index, std::string_view role_side, bool fifth_rescue);
std::optional<std::vector<double>> resolve_wide_harmony_sixths_preferred_role_absolute_gaps(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody,
    std::optional<double> role_index, std::string_view role_side);
std::optional<std::vector<double>> resolve_wide_harmony_sixths_preferred_role_absolute_gaps_historical_sanction(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody,
    std::optional<double> role_index, std::string_view role_side);

}  // namespace harmony_core::engine::output_adapter_wide_harmony_sixths_truth_contract
