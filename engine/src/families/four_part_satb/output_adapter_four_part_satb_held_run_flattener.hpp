#pragma once
// Applies the most frequent voicing of a held run to the whole run.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener {

// The score of a candidate over the melody notes [from, to) only: the hard
// failures that the windows of those notes show by themselves (lower is better).
using HeldRunRangeScoreFn = std::function<double(const std::vector<output_adapter_types::OutputHarmonyVoice>&,
                                                 std::size_t voice_count, std::size_t from, std::size_t to)>;

// The pass's arguments, borrowed for one call.
struct HeldRunFlattenerArgs {
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::size_t roleIndex = 0;
  std::optional<double> tonic;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  output_adapter_pass_values::HeldRunScoreFn heldRunScoreCallback;
  // When given, and the whole score is a sum over neighbouring melody windows
  // that a held run's change reaches only near itself, a change is weighed on
  // the windows it reaches instead of on the whole melody.
  HeldRunRangeScoreFn heldRunRangeScoreCallback;
};

// Applies the most frequent voicing of a held run to the whole run.
void run_output_adapter_four_part_satb_held_run_flattener_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const HeldRunFlattenerArgs& args);

}  // namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener
