#pragma once
// Re-chooses the single line below the melody by the sequence optimizer.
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
#include "request/latest_begun.hpp"

namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup {

// The pass's arguments, borrowed for one call.
struct Gospel1vBelowTransitionCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  double floor = 0;
};

// The chord facts of one harmony note.
struct GospelNoteChord {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> pitchClasses;  // empty when no chord is known
  friend bool operator==(const GospelNoteChord&, const GospelNoteChord&) = default;
};

// The chord of a note starting at `start`: the last state at most 0.01 beats
// later whose symbol or voicing gives chord facts.
GospelNoteChord gospel_note_chord(std::span<const output_adapter_pass_values::FamilyChordState> states,
                                  std::optional<double> tonic, double start);
// The chord states by time, indexed once for a pass's lookups, and the same
// lookup through the index of `states`.
using GospelChordTimes = latest_begun::LatestBegunIndex<output_adapter_pass_values::FamilyChordState>;
GospelChordTimes gospel_chord_times(std::span<const output_adapter_pass_values::FamilyChordState> states);
GospelNoteChord gospel_note_chord(const GospelChordTimes& index,
                                  std::span<const output_adapter_pass_values::FamilyChordState> states,
                                  std::optional<double> tonic, double start);

// Appends `x` unless an equal value is listed.
void unique_append(std::vector<double>& list, double x);

// Class `k` in the seven octaves around `anchor`, ascending.
void append_seven_octaves(std::vector<double>& list, double k, double anchor);

// The move offsets of both single-voice transition cleanups (no 6 or 11).
inline constexpr double kTransitionOffsets[] = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                                1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 19, 24};

// The cost of a move of `d` semitones under the melody.
double below_leap_cost(double d);

// Re-chooses the single line below the melody by the sequence optimizer.
void run_output_adapter_gospel_1v_below_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Gospel1vBelowTransitionCleanupArgs& args);

// Besides the count tests, the chosen line must save at least 10; a NaN saving never adopts.
bool adopts_line(double improvement);

}  // namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup
