#pragma once
// Replaces a harmony note by a better triad candidate above the melody.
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

namespace harmony_core::engine::output_adapter_basic_triads_1v_above_cleanup {

// The pass's arguments, borrowed for one call.
struct BasicTriads1vAboveCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::FamilyChordState> chordStates;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchUpper = 0;
  double harmonyMaxAboveStrictParallel = 0;
};

// The limits one note's candidates and costs work within.
struct AboveCleanupLimits {
  double ceiling = 0;            // C: voice 0's ceiling above the melody
  double upperFloor = 0;         // harmonyMinPitchUpper
  double strictParallelMax = 0;  // harmonyMaxAboveStrictParallel
  std::optional<std::vector<double>> scaleSet;  // distinct scale classes; none: no scale test
};

// The chord classes in force at time t: the last state in list order among
// those with the latest start at or before t + 0.01 that yields classes
// (from its symbol, else its own classes). None when no state qualifies.
std::optional<std::vector<double>> chord_pcs_at(
    std::span<const output_adapter_pass_values::FamilyChordState> chord_states, double tonic, double t);

// The candidate pitches of a note at h over melody m, best first, at most 18;
// just h when no pitch passes the limits.
std::vector<double> above_cleanup_candidates(const AboveCleanupLimits& limits,
                                             const std::optional<std::vector<double>>& chord_pcs, bool flag, double h,
                                             double m);

// The cost of candidate c for a note at h over melody m; +inf forbids it.
double above_cleanup_cost(const AboveCleanupLimits& limits, double c,
                          const std::optional<std::vector<double>>& chord_pcs, bool flag, double h, double m);

// Replaces a harmony note by a better triad candidate above the melody.
void run_output_adapter_basic_triads_1v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads1vAboveCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_above_cleanup
