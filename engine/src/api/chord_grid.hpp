#pragma once
// The size limit of the segment skeleton's chord grid. The grid holds one
// position every `step` beats from the first melody note's start while the
// position lies before the end of the last melody note; a step of zero, a
// negative step or a step too small to advance the position would make it
// endless, and a long melody with a short step very large. Requests whose
// grid would pass the limit are refused before planning.

#include <cstddef>
#include <span>

#include "harmony_core/types.hpp"
#include "tessiro/result.hpp"

namespace harmony_core::api::chord_grid {

inline constexpr std::size_t kMaxGridPositions = 100000;

// The number of grid positions, counted no further than `limit` + 1. An empty
// melody has none.
std::size_t segment_grid_positions(std::span<const types::Note> melody, double step, std::size_t limit);

// Refuses a grid of more than kMaxGridPositions positions.
tsr::Status check_segment_grid(std::span<const types::Note> melody, double step);

}  // namespace harmony_core::api::chord_grid
