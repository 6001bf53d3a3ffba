#include "families/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity {

void run_output_adapter_full_chords_chord_tone_integrity_pass(std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                              std::size_t, const FullChordsChordToneIntegrityArgs&) {
  TSR_PENDING("run_output_adapter_full_chords_chord_tone_integrity_pass");
}

}  // namespace harmony_core::engine::output_adapter_full_chords_chord_tone_integrity
