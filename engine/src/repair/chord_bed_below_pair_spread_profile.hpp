#pragma once
// Preferred gaps and ceilings of a chord-bed pair below the melody, by preset,
// spread level and closeness level.

#include <optional>
#include <string_view>
#include <vector>

namespace harmony_core::engine::chord_bed_below_pair_spread_profile {

struct ChordBedBelowPairSpreadProfile {
  std::vector<double> firstGaps;   // semitones
  std::vector<double> secondGaps;  // semitones
  std::vector<double> thirdGaps;   // semitones
  double firstCeiling = 0;
  double secondCeiling = 0;
  double thirdCeiling = 0;
  friend bool operator==(const ChordBedBelowPairSpreadProfile&, const ChordBedBelowPairSpreadProfile&) = default;
};

// +3 for "roomy", -2 for "hug", 0 otherwise.
double closeness_gap_offset(std::string_view closeness_level);

// The profile of "basic-triads" or "smooth-pop-chords" at "compact",
// "normal" or "open", widened ("roomy") or narrowed ("hug") by the
// closeness level; none for any other preset or spread level.
std::optional<ChordBedBelowPairSpreadProfile> resolve_chord_bed_below_pair_spread_profile(
    std::string_view preset, std::string_view spread_level, std::string_view closeness_level);

}  // namespace harmony_core::engine::chord_bed_below_pair_spread_profile
