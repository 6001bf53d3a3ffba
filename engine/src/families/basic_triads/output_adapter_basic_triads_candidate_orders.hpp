#pragma once
// The orders in which the basic-triads one-voice cleanups consider their
// candidate pitches: one penalty per cleanup (lower sorts first) and the
// stable sort that cuts a candidate list to its front.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace harmony_core::engine::output_adapter_basic_triads_candidate_orders {

// One voice above: candidate c for melody m and current pitch h under ceiling C.
double above_cleanup_sort_penalty(double c, double m, double h, double ceiling,
                                  std::optional<std::span<const double>> chord_pcs);

// One voice below; `usual_chord_tone_below` is the cleanup's flag that a chord
// tone lies at a usual distance below the melody inside the register; r1 and
// r2 are the chord's root and fifth classes as the cleanup derives them.
double below_cleanup_sort_penalty(double c, double m, double h, bool usual_chord_tone_below,
                                  std::optional<std::span<const double>> chord_pcs, std::optional<double> r1,
                                  std::optional<double> r2);

// One voice above, transition form; `previous` is the previous harmony pitch.
double transition_sort_penalty(double c, double m, double h, std::optional<double> previous,
                               std::optional<std::span<const double>> chord_pcs, double ceiling);

// Sorts the candidates stably by ascending penalty (a candidate moves ahead
// only on a strictly lower penalty) and keeps the first `keep`.
void sort_and_cut(std::vector<double>& candidates, const std::function<double(double)>& penalty, std::size_t keep);

}  // namespace harmony_core::engine::output_adapter_basic_triads_candidate_orders
