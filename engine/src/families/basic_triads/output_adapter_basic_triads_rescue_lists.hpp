#pragma once
// Per-voice lists the basic-triads rescues build before they re-pitch
// anything: each voice's ceiling by its side, and the voices on one side.
// Sides are 0 above the melody and 1 below it, one entry per voice.

#include <cstddef>
#include <span>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_rescue_lists {

// The ceiling of every voice index from `first` up to (not including) `end`.
std::vector<double> voice_ceilings_by_side(const output_adapter_range_policy::OutputAdapterRangeContext& context,
                                           std::span<const int> sides, std::size_t first, std::size_t end);

// The voice indices of that range whose side is `side`, increasing.
std::vector<std::size_t> voice_indices_on_side(std::span<const int> sides, int side, std::size_t first,
                                               std::size_t end);

}  // namespace harmony_core::engine::output_adapter_basic_triads_rescue_lists
