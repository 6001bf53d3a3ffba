/*
 * Looks up a row of gap lists and ceilings by preset and spread level, then shifts parts of it by
 * the closeness offset. The lookup comes first, so an unknown preset or spread gives no profile
 * whatever the closeness. A zero offset returns the row exactly as tabled.
 */
#include "repair/chord_bed_below_pair_spread_profile.hpp"

#include <algorithm>
#include <utility>

namespace harmony_core::engine::chord_bed_below_pair_spread_profile {

namespace {

ChordBedBelowPairSpreadProfile row(std::vector<double> first, std::vector<double> second, std::vector<double> third,
                                   double first_ceiling, double second_ceiling, double third_ceiling) {
  return {std::move(first), std::move(second), std::move(third), first_ceiling, second_ceiling, third_ceiling};
}

std::optional<ChordBedBelowPairSpreadProfile> base_row(std::string_view preset, std::string_view spread) {
  if (preset == "basic-triads") {
    if (spread == "compact") return row({3, 4, 5, 7}, {5, 7, 8, 9, 10}, {5, 7, 8, 9}, 10, 15, 9);
    if (spread == "normal") return row({3, 4, 5, 7}, {7, 8, 9, 10, 12}, {5, 7, 8, 9, 12}, 12, 18, 10);
    if (spread == "open") return row({5, 7, 8, 9, 12}, {10, 12, 14, 16, 19}, {7, 9, 12, 14}, 15, 22, 13);
  } else if (preset == "smooth-pop-chords") {
    if (spread == "compact") return row({4, 5, 7, 8}, {7, 9, 10, 12, 14}, {5, 7, 9, 10}, 11, 15, 10);
    if (spread == "normal") return row({4, 5, 7, 9, 12}, {7, 9, 12, 14, 16}, {5, 7, 9, 12}, 12, 17, 12);
    if (spread == "open") return row({7, 9, 12, 14, 16}, {12, 14, 16, 19, 21}, {7, 9, 12, 14, 16}, 15, 22, 15);
  }
  // Reached for an unknown preset and also for a known preset with an unlisted spread level.
  return std::nullopt;
}

}  // namespace

double closeness_gap_offset(std::string_view closeness_level) {
  if (closeness_level == "roomy") return 3;
  if (closeness_level == "hug") return -2;
  return 0;
}

std::optional<ChordBedBelowPairSpreadProfile> resolve_chord_bed_below_pair_spread_profile(
    std::string_view preset, std::string_view spread_level, std::string_view closeness_level) {
  auto profile = base_row(preset, spread_level);
  if (!profile) return std::nullopt;
  const double e = closeness_gap_offset(closeness_level);
  if (e == 0) return profile;
  // This must run before firstCeiling is changed below, or the offset would count twice in the
  // cap. "hug" on {3, 4, 5, 7} gives {3, 3, 3, 5}: the floor of 3 is applied last, and equal
  // entries are kept.
  for (double& x : profile->firstGaps) x = std::max(std::min(x + e, profile->firstCeiling + e), 3.0);
  // The cap here is the tabled ceiling without the offset: "roomy" turns {12, 14, 16, 19, 21} with
  // ceiling 22 into {15, 17, 19, 22, 22}.
  for (double& x : profile->secondGaps) x = std::max(std::min(x + e, profile->secondCeiling), 5.0);
  profile->firstCeiling = std::max(profile->firstCeiling + e, 3.0);
  profile->thirdCeiling = std::max(profile->thirdCeiling + e, 3.0);
  return profile;
}

}  // namespace harmony_core::engine::chord_bed_below_pair_spread_profile
