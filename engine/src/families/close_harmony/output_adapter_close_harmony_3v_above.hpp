#pragma once
// Removes semitone rubs of the stack against the melody. Re-chooses the three-note stacks above the melody. Re-chooses
// stacks that hold tones outside the scale and the chord. Re-voices the three voices under a melody that leaves no room
// above it. Moves voices that rub against the melody, keeping their order above it. Moves a voice onto the chord's
// third where no voice holds it. Each pass tests by itself whether it applies and leaves the voices unchanged
// otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/latest_started.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_above {

// The distinct pitch classes of the scale, in order of first appearance
// (a NaN is never equal to anything and is kept each time).
std::vector<double> scale_set_of(std::span<const double> scale);

// Root, third and fifth of the chord in force at `time`: the usable state
// (known symbol) with the latest start up to time + 0.01, the later one on
// equal starts; a state without a start is always usable. None without one.
std::optional<std::vector<double>> chord_pitch_classes_at(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic, double time);

// chord_pitch_classes_at's answers for one list of states, each symbol read
// once; a lookup is a binary search when every state has a start and the
// starts ascend, else the walk. The list must outlive the table unchanged.
class ChordTriadTable {
 public:
  ChordTriadTable(std::span<const output_adapter_chord_metadata::MetaChordState> states, double tonic);
  std::optional<std::vector<double>> at(double time) const;

 private:
  std::span<const output_adapter_chord_metadata::MetaChordState> states_;
  double tonic_;
  std::vector<std::optional<std::vector<double>>> triads_;
  latest_started::LatestStarted latest_;
};

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vAboveArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vAboveFinalScaleCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;  // for the voices' ceilings above
};

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vAboveOverflowCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
};

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vAboveOrderingGuardArgs {
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
};

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vAboveThirdRestoreArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
};

// The step cost between consecutive stacks (top voice first) of the stack
// cleanup above the melody; each evaluation adds one to work counter 8.
double close_3v_above_transition_cost(const std::array<double, 3>& from, const std::array<double, 3>& to);

// Removes semitone rubs of the stack against the melody. Answers how many
// positions it searched and how many stacks it wrote.
std::pair<std::size_t, std::size_t> run_output_adapter_close_harmony_3v_above_decrunch_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vAboveArgs& args);

// Re-chooses the three-note stacks above the melody.
void run_output_adapter_close_harmony_3v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vAboveArgs& args);

// Re-chooses stacks that hold tones outside the scale and the chord.
void run_output_adapter_close_harmony_3v_above_final_scale_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vAboveFinalScaleCleanupArgs& args);

// Re-voices the three voices under a melody that leaves no room above it.
void run_output_adapter_close_harmony_3v_above_overflow_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vAboveOverflowCleanupArgs& args);

// Moves voices that rub against the melody, keeping their order above it.
void run_output_adapter_close_harmony_3v_above_ordering_guard_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vAboveOrderingGuardArgs& args);

// Moves a voice onto the chord's third where no voice holds it.
void run_output_adapter_close_harmony_3v_above_third_restore_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vAboveThirdRestoreArgs& args);

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_above
