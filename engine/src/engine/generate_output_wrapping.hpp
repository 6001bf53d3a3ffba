#pragma once
// The finishing steps applied to a result's harmony voices: articulation by
// duration mode, trimming of same-pitch overlaps, humanize, and the
// close-stack revoice above the melody.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output_adapter_types.hpp"
#include "engine/tier2_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::generate_output_wrapping {

using output_adapter_types::OracleOutputHashed;
using output_adapter_types::OutputHarmonyVoice;
using types::Note;

// Scales every duration by the duration mode; "normal" and "" change nothing.
void apply_articulation_to_output(std::vector<OutputHarmonyVoice>& voices, std::string_view duration_mode);

// Shortens a note that runs into the next note of the same pitch in its voice.
void trim_same_pitch_overlaps(std::vector<OutputHarmonyVoice>& voices);

// Gives every note a repeatable offset of start and velocity by the humanize
// level; with `floored` no start moves before the floor.
void apply_humanize_to_output_floored(std::vector<OutputHarmonyVoice>& voices, std::string_view humanize_level,
                                      double tempo, bool floored);

// Switches of the close-stack revoice.
struct RevoiceConfig {
  bool smooth_pop_revoice = false;  // "smooth-pop-chords" is revoiced
  bool gospel_revoice = false;      // "gospel-voicings" is revoiced
  bool octave_up = false;           // build the stack an octave higher when it fits
  friend bool operator==(const RevoiceConfig&, const RevoiceConfig&) = default;
};

// Re-pitches three voices above the melody as a close stack where the preset
// and placement ask for it; otherwise changes nothing.
void revoice_chord_above_as_close_stack(OracleOutputHashed& result, const std::optional<std::string>& placement,
                                        std::string_view preset, const std::vector<Note>& melody,
                                        std::optional<double> tonic, bool enabled,
                                        const std::vector<double>& scale_pitch_classes,
                                        const std::vector<tier2_types::ChordState>& chord_states,
                                        const RevoiceConfig& config);

}  // namespace harmony_core::engine::generate_output_wrapping
