/*
 * Takes floor, ceiling, range context, voices, melody, chord data and check switches as separate
 * parameters rather than one argument struct. The body passes its name to TSR_PENDING and reads
 * none of them.
 */
#include "engine/output_adapter_final_note_chord.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_final_note_chord {

void run_final_note_chord_pass_with(double, double, const output_adapter_range_policy::OutputAdapterRangeContext&,
                                    std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                    const std::vector<types::Note>&, const std::vector<std::int64_t>&,
                                    std::string_view, std::int64_t, const FinalNoteChordChecks&) {
  TSR_PENDING("run_final_note_chord_pass_with");
}

}  // namespace harmony_core::engine::output_adapter_final_note_chord
