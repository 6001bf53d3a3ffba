#pragma once
// Interval ending home: the interval presets end their harmony line on a home
// tone of the key.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_interval_ending_home {

// 0 for a third below in "simple-harmony-3rds", 1 for a sixth above in
// "simple-harmony-6ths", 2 when the pass does not apply.
int cell_for(std::string_view preset, std::optional<std::string_view> placement);

// False only when QV_NO_INTERVAL_ENDING_HOME is exactly "1"; read once per process.
bool interval_ending_home_enabled();

struct IntervalEndingHomeReport {
  std::size_t changed = 0;
  std::size_t unchanged = 0;
  bool ran = false;
  friend bool operator==(const IntervalEndingHomeReport&, const IntervalEndingHomeReport&) = default;
};

// Re-chooses the harmony notes starting with the last melody note among the
// tonic triad's tones when one of them is not such a tone. `scale_pitch_classes`
// and `tonic_pc` are integer pitch classes; `cell` is 0 (thirds) or 1 (sixths).
IntervalEndingHomeReport run_interval_ending_home_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                       const std::vector<types::Note>& melody,
                                                       const std::vector<std::int64_t>& scale_pitch_classes,
                                                       double floor, double ceiling, std::int64_t tonic_pc, int cell);

}  // namespace harmony_core::engine::output_adapter_interval_ending_home
