#pragma once
// Cleans up the softly redistributed three-voice stack.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup {

// The pass's arguments, borrowed for one call.
struct Quartal3vAboveSoftRedistributedStackCleanupArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::optional<double> aboveVoiceCount;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<double> tonic;
  double bassVoiceIdx = 0;
  output_adapter_pass_values::VoiceSideFlagFn voiceSideCallback;
  output_adapter_pass_values::VoiceCeilingFlagFn voiceCeilingCallback;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// One other voice as an upper voice's costs see it.
struct Neighbour {
  double pitch = 0;
  bool upper = false;  // the other voice above the melody; voice 2 otherwise
};

// The cost of pitch x for an upper voice at c over melody m, inside its floor
// and its above ceiling, against the triad and the other voices; infinite
// when refused.
double stack_voice_cost(double x, double c, double m, double floor, double ceiling, const std::array<double, 3>& triad,
                        const std::vector<Neighbour>& neighbours, const std::optional<std::vector<double>>& scale);

// The other voices of upper voice `v` (0 or 1) at note `h`, in voice order.
std::vector<Neighbour> other_voices(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t v,
                                    std::size_t h);

// Keeps the candidates inside [floor, ceiling] and the scale; none kept gives
// [current]; two or more are ordered by distance from `current` (ties in list
// order) and cut to sixteen.
std::vector<double> filter_and_order_candidates(const std::vector<double>& candidates, double current, double floor,
                                                double ceiling, const std::optional<std::vector<double>>& scale);

// Re-chooses the two upper voices of a stack with two voices above the
// melody where they are off the triad, harsh or out of place.
void apply_quartal_3v_above_soft_redistributed_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Quartal3vAboveSoftRedistributedStackCleanupArgs& args);

// A single voice moves only when its best pitch costs more than 12 less than its present one.
bool single_voice_change_pays(double current, double best);

}  // namespace harmony_core::engine::final_pass_quartal_3v_above_stack_cleanup
