#pragma once
// Re-chooses the stack below the melody position by position.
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

namespace harmony_core::engine::output_adapter_close_harmony_3v_below_cleanup {

// The pass's arguments, borrowed for one call.
struct CloseHarmony3vBelowCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

// Re-chooses the stack below the melody position by position.
void run_output_adapter_close_harmony_3v_below_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vBelowCleanupArgs& args);

// The cost of a leap of d semitones in one voice of the stack below.
double close_3v_below_leap_cost(double d);

// The weighted leap cost of moving from stack x to stack y (top voice first).
double close_3v_below_transition_cost(const std::array<double, 3>& x, const std::array<double, 3>& y);

namespace detail {

// The cost of stack s (top voice first) under melody pitch m against the
// reference stack r, on the range and scale of `args`.
double close_3v_below_stack_cost(const CloseHarmony3vBelowCleanupArgs& args, const std::array<double, 3>& s,
                                 const std::array<double, 3>& r, double m,
                                 const std::optional<std::vector<double>>& triad);

// The stack the position search picks from the voices' candidate lists
// against the reference stack r (r itself unless one is cheaper).
std::array<double, 3> close_3v_below_search(const CloseHarmony3vBelowCleanupArgs& args,
                                            const std::array<std::vector<double>, 3>& lists,
                                            const std::array<double, 3>& r, double m,
                                            const std::optional<std::vector<double>>& triad);

}  // namespace detail

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_below_cleanup
