/*
 * Passes the coverage pass's name to TSR_PENDING and returns a moved-note count of zero, which
 * agrees with the voices not being touched in this body.
 */
#include "engine/output_adapter_chord_tone_coverage.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_chord_tone_coverage {

std::size_t run_chord_tone_coverage_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                         const ChordToneCoverageArgs&) {
  TSR_PENDING("run_chord_tone_coverage_pass");
  return 0;
}

}  // namespace harmony_core::engine::output_adapter_chord_tone_coverage
