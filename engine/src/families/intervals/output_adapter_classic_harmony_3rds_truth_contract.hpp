#pragma once
// The preferred third truth of "simple-harmony-3rds": for one melody note,
// which exact distances from the melody the harmony voices should take, and
// the one gap a given voice should keep because of it.

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace harmony_core::engine::output_adapter_classic_harmony_3rds_truth_contract {

using Pitches = std::optional<std::span<const double>>;
// Pitch classes in the order of their first occurrence, without repeats.
using PcSet = std::optional<std::vector<double>>;

// One voice: the only third on its side whose pitch class is in the scale.
struct ExactThird {
  bool above = false;
  double gap = 0;  // 3 or 4
};

// Two voices on one side: the exact third inside, a chord tone outside.
struct CloseTriad {
  bool above = false;
  double innerGap = 0;  // 3 or 4
  double outerGap = 0;  // 7, 8 or 9
};

// Two voices, one above and one below the melody.
struct CompactSplit {
  double upperGap = 0;  // 3, 4 or 5
  double lowerGap = 0;  // 3, 4 or 5
};

// No exact truth. Reasons: 0 one voice "both"; 1 no unique scale third on the
// voice's side; 2 a same-side pair without chord support; 3 a same-side pair
// whose harsh inner interval has a clean fourth as escape.
struct BoundedFallback {
  int reason = 0;
  bool pair = false;  // two voices were asked for
};

using ClassicHarmony3rdsPreferredTruth = std::variant<ExactThird, CloseTriad, CompactSplit, BoundedFallback>;

// The kind's name: "exact-third", "close-triad", "compact-split" or
// "bounded-fallback".
std::string_view classic_harmony_3rds_truth_name(const ClassicHarmony3rdsPreferredTruth& truth);

// Each pitch as its pitch class in [0, 12), repeats dropped; an absent or
// empty list gives no set.
PcSet to_pc_set(Pitches pitches);

// 3 or 4 when exactly one of the two thirds on the side is in the scale.
std::optional<double> resolve_exact_third_gap_from_scale_set(const PcSet& scale, bool above, double melody);

// Whether the fourth from the melody is a clean escape from a harsh pair
// whose outer voice stands `outer_gap` from the melody.
bool resolve_same_side_harshness_escape_gap(const PcSet& scale, const PcSet& chord, bool above, double melody,
                                            double outer_gap);

// The cost of one split pair in the search for the compact split (lower is
// better).
double compact_split_cost(const PcSet& scale, const PcSet& chord, double melody, double upper_gap,
                          double lower_gap);

// None for a voice count other than 1 or 2 or an unknown placement.
std::optional<ClassicHarmony3rdsPreferredTruth> resolve_classic_harmony_3rds_preferred_truth(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody);

// The one gap the asking voice should keep, or none when the truth does not
// concern it.
std::optional<std::vector<double>> resolve_classic_harmony_3rds_preferred_role_absolute_gaps(
    std::string_view placement, Pitches scale, Pitches chord, double voice_count, double melody, double role_index,
    bool role_above, bool pair_role);
// The same gaps from a truth already resolved.
std::optional<std::vector<double>> classic_harmony_3rds_preferred_role_absolute_gaps(
    const std::optional<ClassicHarmony3rdsPreferredTruth>& truth, double role_index, bool role_above, bool pair_role);

}  // namespace harmony_core::engine::output_adapter_classic_harmony_3rds_truth_contract
