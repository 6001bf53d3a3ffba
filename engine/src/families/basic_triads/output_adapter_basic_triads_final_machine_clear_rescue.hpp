#pragma once
// Repairs global machine-clear findings; may split a harmony note in two.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_final_machine_clear_rescue {

// The pass's arguments, borrowed for one call.
struct BasicTriadsFinalMachineClearRescueArgs {
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  std::optional<std::span<const double>> scalePitchClasses;
};

// Whether score tuple `candidate` beats `best`: the first element that
// differs by more than 1e-6 decides; a tie keeps the best.
bool tuple_is_better(std::span<const double> candidate, std::span<const double> best);

// Cuts note `index` of a voice at time x into two notes (the second a copy
// starting at x); nothing within 1e-6 of the note's start or end. Returns
// whether it cut and the index of the part from x on (the index itself when
// it did not cut).
std::pair<bool, std::size_t> split_note_at_time(std::vector<types::Note>& notes, std::size_t index, double x);

// Repairs global machine-clear findings; may split a harmony note in two.
void run_output_adapter_basic_triads_final_machine_clear_rescue_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriadsFinalMachineClearRescueArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_final_machine_clear_rescue
