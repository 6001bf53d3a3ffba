#pragma once
// The crossing guard's per-thread record of the cost the stage's attempts
// have spent, read by the round budget.

#include <cstdint>

namespace harmony_core::engine::voice_leading_stage::crossing_guard {

std::uint64_t spent();
void set_spent(std::uint64_t value);

}  // namespace harmony_core::engine::voice_leading_stage::crossing_guard
