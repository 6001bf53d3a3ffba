/*
 * Hands the name of each of the four finishing steps to TSR_PENDING. The steps don't touch the
 * voice list or the result they are given by reference, and the other arguments have no influence,
 * so a caller gets its notes back with pitch, start, duration and velocity unchanged.
 */
#include "engine/generate_output_wrapping.hpp"

#include "tessiro/pending.hpp"

namespace harmony_core::engine::generate_output_wrapping {

void apply_articulation_to_output(std::vector<OutputHarmonyVoice>&, std::string_view) {
  TSR_PENDING("apply_articulation_to_output");
}

void trim_same_pitch_overlaps(std::vector<OutputHarmonyVoice>&) { TSR_PENDING("trim_same_pitch_overlaps"); }

void apply_humanize_to_output_floored(std::vector<OutputHarmonyVoice>&, std::string_view, double, bool) {
  TSR_PENDING("apply_humanize_to_output_floored");
}

void revoice_chord_above_as_close_stack(OracleOutputHashed&, const std::optional<std::string>&, std::string_view,
                                        const std::vector<Note>&, std::optional<double>, bool,
                                        const std::vector<double>&, const std::vector<tier2_types::ChordState>&,
                                        const RevoiceConfig&) {
  TSR_PENDING("revoice_chord_above_as_close_stack");
}

}  // namespace harmony_core::engine::generate_output_wrapping
