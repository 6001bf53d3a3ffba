#include "api/chord_grid.hpp"

namespace harmony_core::api::chord_grid {

std::size_t segment_grid_positions(std::span<const types::Note> melody, double step, std::size_t limit) {
  if (melody.empty()) return 0;
  const double end = melody.back().start + melody.back().duration;
  std::size_t count = 0;
  // Walks the grid as the skeleton does; a NaN step ends after one position.
  for (double p = melody.front().start; end > p; p += step) {
    if (++count > limit) break;
  }
  return count;
}

tsr::Status check_segment_grid(std::span<const types::Note> melody, double step) {
  if (segment_grid_positions(melody, step, kMaxGridPositions) > kMaxGridPositions)
    return tsr::error("the chord grid would have more than 100000 positions");
  return tsr::ok_status();
}

}  // namespace harmony_core::api::chord_grid
