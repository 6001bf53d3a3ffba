/*
 * Chooses, slot by slot, which side of the tune the counter-melody takes. decide_side_per_slot
 * keeps the given placement unless the first path's pitch lies in that side's register extreme;
 * only then does has_decent_candidate scan the opposite side for a pitch that would work. The
 * result holds one side name per slot and no pitches, so a path still has to be found on those
 * sides.
 */
#include "families/counterpoint/counterpoint_hybrid_placement.hpp"

#include <algorithm>
#include <cmath>

#include "families/counterpoint/counterpoint_single_voice_path_solver.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::counterpoint_hybrid_placement {

namespace {

// Adding 12 between the two remainders brings negative values into range: -1 becomes 11, and 14
// becomes 2.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

// Unisons and octaves (0) fail along with fourths (5). The comparison is exact, so a fractional
// interval fails too.
bool consonant(double c) { return c == 3 || c == 4 || c == 7 || c == 8 || c == 9; }

}  // namespace

bool in_bad_extreme(std::string_view placement, double pitch) {
  // Any placement other than "above" is tested against the low limit, "both" included.
  return placement == "above" ? pitch >= 105 : pitch < 36;
}

std::vector<double> structural_pitches(std::span<const types::Note> melody, double a, double e,
                                       double beats_per_measure) {
  return counterpoint_dyad_reconciliation::structural_pitches(melody, a, e, beats_per_measure);
}

bool has_decent_candidate(std::string_view side, std::span<const double> structural, std::span<const double> scale,
                          double m, double min_pitch, double max_pitch, double max_leap,
                          std::span<const double> neighbours, bool use_neighbours) {
  using counterpoint_single_voice_path_solver::placement_interval_class;
  double lo = 0;
  double hi = 0;
  if (side == "above") {
    lo = m + 1;
    hi = std::min(max_pitch, 105.0);
  } else {
    lo = std::max(min_pitch, 36.0);
    hi = m - 1;
  }
  // MIDI bounds keep the scan finite for any tune pitch.
  lo = std::max(lo, 0.0);
  hi = std::min(hi, 127.0);
  for (double h = lo; h <= hi; h += 1) {
    if (std::none_of(scale.begin(), scale.end(), [&](double s) { return pc(s) == pc(h); })) continue;
    // One neighbour within reach is enough: with neighbours 50 and 70 and a limit of 9, 59 passes
    // through 50 although it is 11 away from 70.
    if (use_neighbours && !neighbours.empty() &&
        std::none_of(neighbours.begin(), neighbours.end(), [&](double n) { return std::fabs(h - n) <= max_leap; }))
      continue;
    if (!consonant(placement_interval_class(side, h, m))) continue;
    // An empty structural list passes, which leaves the interval with m as the only harmonic test.
    if (!std::all_of(structural.begin(), structural.end(),
                     [&](double s) { return consonant(placement_interval_class(side, h, s)); }))
      continue;
    return true;
  }
  return false;
}

std::vector<std::string> decide_side_per_slot(std::span<const counterpoint_dyad_reconciliation::Slot> slots,
                                              std::span<const double> first_path,
                                              std::span<const types::Note> melody, std::span<const double> scale,
                                              std::string_view placement, double min_pitch, double max_pitch,
                                              double beats_per_measure) {
  const std::string other = placement == "above" ? "below" : "above";
  std::vector<std::string> out;
  const counterpoint_dyad_reconciliation::NoteTimeIndex index(melody);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // A slot beyond the end of the first path reads 60, which is in neither extreme, so it keeps
    // the placement.
    const double x = i < first_path.size() ? first_path[i] : 60.0;
    if (!in_bad_extreme(placement, x)) {
      out.emplace_back(placement);
      continue;
    }
    const double s = slots[i].start;
    const double m = counterpoint_dyad_reconciliation::melody_pitch_at(melody, index, s + 1e-6);
    const auto structural =
        counterpoint_dyad_reconciliation::structural_pitches(melody, index, s, s + slots[i].duration, beats_per_measure);
    std::vector<double> neighbours;
    if (i > 0 && i - 1 < first_path.size()) neighbours.push_back(first_path[i - 1]);
    if (i + 1 < first_path.size()) neighbours.push_back(first_path[i + 1]);
    // The limit of 9 equals the largest leap transition_score allows between different sides.
    // Neighbours come from the first path, so no decision depends on the sides chosen for earlier
    // slots.
    out.push_back(has_decent_candidate(other, structural, scale, m, min_pitch, max_pitch, 9, neighbours, true)
                      ? other
                      : std::string(placement));
  }
  return out;
}

}  // namespace harmony_core::engine::counterpoint_hybrid_placement
