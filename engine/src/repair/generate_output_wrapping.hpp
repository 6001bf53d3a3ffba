#pragma once
// The finishing steps applied to a result's harmony voices: articulation by
// duration mode, trimming of same-pitch overlaps, humanize, and the
// close-stack revoice above the melody. Every step changes the voices in
// place and never fails; the number and order of voices and notes stay.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::generate_output_wrapping {

using output_adapter_types::OutputHarmonyVoice;
using types::Note;

// Scales every duration by the duration mode's factor, at least 0.1 beat;
// "" and "normal" change nothing.
void apply_articulation_to_output(std::vector<OutputHarmonyVoice>& voices, std::string_view duration_mode);

// Whether the same-pitch trim runs (QV_NO_LEGATO_REPEAT_TRIM not "1").
bool legato_repeat_trim_enabled();

// Shortens a note that runs into the next note of the same pitch in its
// voice (next by start time), unless the process switch turns the trim off.
void trim_same_pitch_overlaps(std::vector<OutputHarmonyVoice>& voices);
// The trim itself, whatever the switch.
void trim_same_pitch_overlaps_unswitched(std::vector<OutputHarmonyVoice>& voices);

// Gives every note a repeatable offset of start and velocity by the humanize
// level; "" and "off" change nothing. With `floored` no first note of a voice
// moves before time 0; no note ever moves before the previous note of its
// voice or to its own end.
void apply_humanize_to_output_floored(std::vector<OutputHarmonyVoice>& voices, std::string_view humanize_level,
                                      bool floored, double tempo);
// The same without the floor.
void apply_humanize_to_output(std::vector<OutputHarmonyVoice>& voices, std::string_view humanize_level, double tempo);

// Switches of the close-stack revoice.
struct RevoiceConfig {
  bool smooth_pop_revoice = false;  // "smooth-pop-chords" is revoiced
  bool gospel_revoice = false;      // "gospel-voicings" is revoiced
  bool octave_up = false;           // build the stack an octave higher when it fits

  // Both presets as the environment allows (QV_NO_SMOOTH_ABOVE_REVOICE,
  // QV_NO_SOULFUL_ABOVE_REVOICE), octave-up off.
  static RevoiceConfig from_env();
  friend bool operator==(const RevoiceConfig&, const RevoiceConfig&) = default;
};

// Re-pitches three voices above the melody as a close stack sitting two
// semitones above the melody, for "smooth-pop-chords" and "gospel-voicings"
// where the configuration allows; otherwise changes nothing.
void revoice_chord_above_as_close_stack(std::vector<OutputHarmonyVoice>& voices,
                                        const std::optional<std::string>& placement, std::string_view preset,
                                        const std::vector<Note>& melody, std::optional<double> tonic,
                                        const std::vector<double>& scale_pitch_classes,
                                        const std::vector<tier2_types::ChordState>& chord_states,
                                        const RevoiceConfig& config);

}  // namespace harmony_core::engine::generate_output_wrapping
