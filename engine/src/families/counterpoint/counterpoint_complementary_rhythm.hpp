#pragma once
// Rhythm helpers of the counter-melody.

#include <span>
#include <vector>

#include "harmony_core/types.hpp"

namespace harmony_core::engine::counterpoint_complementary_rhythm {

// The notes by start, ascending; equal starts keep their order.
std::vector<types::Note> sorted_by_start(std::span<const types::Note> notes);

}  // namespace harmony_core::engine::counterpoint_complementary_rhythm
