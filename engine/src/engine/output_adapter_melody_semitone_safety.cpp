/*
 * Defines the melody semitone pass as a single TSR_PENDING statement with its name; the voices and
 * the range, scale and floor arguments go unread in the body.
 */
#include "engine/output_adapter_melody_semitone_safety.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_melody_semitone_safety {

void run_output_adapter_melody_semitone_safety_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                    const MelodySemitoneSafetyArgs&) {
  TSR_PENDING("run_output_adapter_melody_semitone_safety_pass");
}

}  // namespace harmony_core::engine::output_adapter_melody_semitone_safety
