#pragma once
// Moves single slots of a counter-melody to the other side of the tune when
// the first path ran into a register extreme and the other side offers a
// usable pitch.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "families/counterpoint/counterpoint_dyad_reconciliation.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::counterpoint_hybrid_placement {

bool in_bad_extreme(std::string_view placement, double pitch);

std::vector<double> structural_pitches(std::span<const types::Note> melody, double a, double e,
                                       double beats_per_measure);

bool has_decent_candidate(std::string_view side, std::span<const double> structural, std::span<const double> scale,
                          double m, double min_pitch, double max_pitch, double max_leap,
                          std::span<const double> neighbours, bool use_neighbours);

std::vector<std::string> decide_side_per_slot(std::span<const counterpoint_dyad_reconciliation::Slot> slots,
                                              std::span<const double> first_path,
                                              std::span<const types::Note> melody, std::span<const double> scale,
                                              std::string_view placement, double min_pitch, double max_pitch,
                                              double beats_per_measure);

}  // namespace harmony_core::engine::counterpoint_hybrid_placement
