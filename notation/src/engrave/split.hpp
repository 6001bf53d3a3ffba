#pragma once
// The staff split: which performed notes go to the treble and which to the
// bass staff, either by a cost-based search over time slices or by voice
// role, and how often a staff would hold a chord wider than a hand.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engrave/records.hpp"

namespace notation_core::engrave {

struct StaffSplit {
  std::vector<std::vector<bool>> bass;  // per voice, per note: true on the bass staff
  double over_reach_rate = 0;
  friend bool operator==(const StaffSplit&, const StaffSplit&) = default;
};

namespace split {

// The cost-based search keeps 2^V staff states per slice; beyond this many
// voices the split by voice role runs instead.
inline constexpr std::size_t kMaxSearchVoices = 8;

// Work done by one split, for callers that watch its cost.
struct SplitWork {
  std::uint64_t state_costs = 0;  // slice costs of staff states evaluated by the search
  bool by_role = false;           // the split by voice role ran
};

StaffSplit assign_staves(const std::vector<std::vector<SourceNote>>& voices, double gap, SplitWork* work = nullptr);
StaffSplit assign_by_role(const std::vector<std::vector<SourceNote>>& voices, bool melody, std::size_t melody_index,
                          double gap);
std::vector<double> page_rank(const std::vector<std::vector<SourceNote>>& voices, bool melody,
                              std::size_t melody_index);

// Shared measures of both strategies.
double range_cost(double pitch, bool bass);
double span_penalty(const std::vector<double>& pitches);
bool over_reaches(const std::vector<double>& treble, const std::vector<double>& bass);

}  // namespace split
}  // namespace notation_core::engrave
