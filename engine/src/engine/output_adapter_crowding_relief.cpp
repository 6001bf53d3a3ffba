/*
 * Finds the harmony notes that start at given times and reports each pitch with its voice and note
 * index. The relief pass returns LineOrderRecord entries, here an empty list, in the form that
 * restore_line_order accepts.
 */
#include "engine/output_adapter_crowding_relief.hpp"

#include <cmath>

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_crowding_relief {

std::vector<LineOrderRecord> run_crowding_relief_pass(std::vector<OutputHarmonyVoice>&, const CrowdingReliefArgs&) {
  TSR_PENDING("run_crowding_relief_pass");
  return {};
}

void restore_line_order(std::vector<OutputHarmonyVoice>&, const std::vector<LineOrderRecord>&) {
  TSR_PENDING("restore_line_order");
}

// Results come in voice order, then note order, whatever the order of times. The indices refer to
// this voices vector, so adding or removing notes makes them stale.
std::vector<NotePitch> pitches_starting_at(const std::vector<OutputHarmonyVoice>& voices,
                                           std::span<const double> times) {
  constexpr double kTolerance = 1e-6;
  std::vector<NotePitch> found;
  if (times.empty()) return found;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const auto& notes = voices[v].notes;
    for (std::size_t n = 0; n < notes.size(); ++n) {
      for (const double t : times) {
        // The bound is inclusive and works both ways: for time 2.0, a start of 2.0000005 matches
        // and 2.00001 does not.
        if (std::fabs(notes[n].start - t) <= kTolerance) {
          found.push_back(NotePitch{v, n, notes[n].pitch});
          // Stopping at the first match lists a note once even when times holds duplicates or
          // nearly equal values.
          break;
        }
      }
    }
  }
  return found;
}

}  // namespace harmony_core::engine::output_adapter_crowding_relief
