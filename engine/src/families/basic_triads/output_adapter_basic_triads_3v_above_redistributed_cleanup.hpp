#pragma once
// Local stack cleanup of the two-above-one-below shape.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup {

// The pass's arguments, borrowed for one call.
using BasicTriads3vAboveRedistributedCleanupArgs = output_adapter_basic_triads_3v_above_shared::AboveStackPassArgs;

// Whether a cheaper stack is written: a gain of 18 (an upper voice may sit
// at or below the melody) or 24, or any gain that leaves fewer non-triad
// pitch classes.
bool redistributed_cleanup_accepts(double gain, bool below_allowed, bool fewer_non_triad);

// Local stack cleanup of the two-above-one-below shape.
void run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vAboveRedistributedCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup
