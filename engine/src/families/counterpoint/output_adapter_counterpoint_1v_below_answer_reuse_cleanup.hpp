#pragma once
// The answer-reuse cleanup of the single counter-melody below.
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

namespace harmony_core::engine::output_adapter_counterpoint_1v_below_answer_reuse_cleanup {

// The pass's arguments, borrowed for one call.
struct Counterpoint1vBelowAnswerReuseArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  double harmonyMinPitchBass = 0;
  double belowVoice0Ceiling = 0;
};

// The answer-reuse cleanup of the single counter-melody below.
void run_output_adapter_counterpoint_1v_below_answer_reuse_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint1vBelowAnswerReuseArgs& args);

// A reused answer moves to the best varied pitch when that pitch's cost is finite and at
// least 20 under the note's own cost.
bool change_pays(double current, double best);

}  // namespace harmony_core::engine::output_adapter_counterpoint_1v_below_answer_reuse_cleanup
