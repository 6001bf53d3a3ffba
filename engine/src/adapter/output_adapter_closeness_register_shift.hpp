#pragma once
// Shifts harmony notes by octaves toward the requested closeness.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_closeness_register_shift {

// The pass's arguments, borrowed for one call.
struct ClosenessRegisterShiftArgs {
  std::optional<double> harmonyMinPitchBass;  // the floor of every voice; 0 when absent
  std::optional<double> limit;                // the ceiling of every voice; 108 when absent
  std::optional<std::string_view> preset;
  std::string_view closenessLevel;  // "normal", "hug" or "roomy"; empty when absent
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  bool closenessFixAb = false;
};

// Re-voices each position as a triad of its chord, packed against the
// melody for "hug" and spread from it for the other levels but "normal".
void run_output_adapter_closeness_register_shift_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                      std::size_t voice_count, const ClosenessRegisterShiftArgs& args);

// The third and fifth of a chord quality in semitones; none for other texts.
std::optional<double> third_of(std::string_view quality);
std::optional<double> fifth_of(std::string_view quality);

// One placement of a pitch class: the value's index and the pitch.
struct Placement {
  std::size_t index = 0;
  double pitch = 0;
};

// The highest (or lowest) placement of any of the pitch classes between
// `low` and `high`; the earlier value on a tie.
std::optional<Placement> pick_extreme(std::span<const double> pitch_classes, bool want_highest, double low,
                                      double high);

// True when a class stands a semitone or a tritone from the melody class, or
// the classes with the melody's form an augmented triad.
bool clashes_with_melody(std::span<const double> pitch_classes, double melody_pitch_class);

// QV_NO_CLOSENESS: the closeness levels are honoured unless it is "1".
bool closeness_control_enabled();
// QV_CLOSENESS_FIX_AB: on only when it is "1".
bool closeness_fix_ab_enabled();

}  // namespace harmony_core::engine::output_adapter_closeness_register_shift
