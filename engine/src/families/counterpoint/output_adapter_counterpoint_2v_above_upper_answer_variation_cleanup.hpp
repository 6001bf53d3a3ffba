#pragma once
// Varies the upper voice's answers to the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup {

// The pass's arguments, borrowed for one call.
struct Counterpoint2vAboveUpperAnswerVariationArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchUpper = 0;
  double maxPitch = 0;
};

// Varies the upper voice's answers to the melody.
void run_output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const Counterpoint2vAboveUpperAnswerVariationArgs& args);

// The upper note takes the cheapest alternative when its cost is finite and at least 24
// under the note's own cost.
bool change_pays(double current, double best);

}  // namespace harmony_core::engine::output_adapter_counterpoint_2v_above_upper_answer_variation_cleanup
