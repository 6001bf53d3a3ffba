/*
 * Supplies a per-note peak mask and the peak-yield entry point; both pass their names to
 * TSR_PENDING.
 */
#include "engine/output_adapter_peak_yield.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_peak_yield {

std::vector<bool> compute_phrase_peaks(const std::vector<types::Note>& melody, const std::vector<std::size_t>&,
                                       double) {
  TSR_PENDING("compute_phrase_peaks");
  // One flag per melody note, all false, so the mask can be indexed by melody position; an empty
  // melody gives an empty mask.
  return std::vector<bool>(melody.size(), false);
}

void run_peak_yield_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&, const PeakYieldArgs&) {
  TSR_PENDING("run_peak_yield_pass");
}

}  // namespace harmony_core::engine::output_adapter_peak_yield
