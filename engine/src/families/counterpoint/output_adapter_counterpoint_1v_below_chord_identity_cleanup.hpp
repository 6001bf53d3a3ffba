#pragma once
// Replaces counter-voice notes that fail the chord-identity check.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup {

// The pass's arguments, borrowed for one call.
struct Counterpoint1vBelowChordIdentityArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::span<const double> tier3VoicePitches;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double belowVoice0Ceiling = 0;
};

// Replaces counter-voice notes that fail the chord-identity check.
void run_output_adapter_counterpoint_1v_below_chord_identity_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint1vBelowChordIdentityArgs& args);

// A note moves to the best candidate when that lowers its cost by at least 24 (an infinite
// present cost against a finite candidate counts as such a saving; a NaN saving never does).
bool change_pays(double current, double best);

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_chord_identity_cleanup
