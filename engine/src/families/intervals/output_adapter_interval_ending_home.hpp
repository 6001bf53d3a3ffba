#pragma once
// Interval ending home: the interval presets end their harmony line on a home
// tone of the key.

#include <cstdint>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_interval_ending_home {

// `sixths` is true for the sixths cell, false for thirds.
void run_interval_ending_home_pass(double floor, double ceiling,
                                   const output_adapter_range_policy::OutputAdapterRangeContext& range_context,
                                   std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                   const std::vector<types::Note>& melody,
                                   const std::vector<std::int64_t>& scale_pitch_classes, std::int64_t tonic_pc,
                                   bool sixths);

}  // namespace harmony_core::engine::output_adapter_interval_ending_home
