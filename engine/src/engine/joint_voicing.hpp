#pragma once
// Joint voicing of two harmony voices: their pitches re-chosen together,
// position by position, by a small dynamic programme over pitch pairs.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::joint_voicing {

// The stage's context, borrowed for one call.
struct JointVoicingContext {
  std::span<const types::Note> melodyNotes;
  std::string_view placement;
  std::span<const double> scalePitchClasses;
  std::span<const std::optional<std::vector<double>>> chordPitchClassesByPosition;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double tonic = 0;
  double lowerBound = 0;
};

// Changes nothing unless there are exactly two voices.
void run_joint_voicing_stage(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
                             const JointVoicingContext& context);

}  // namespace harmony_core::engine::joint_voicing
