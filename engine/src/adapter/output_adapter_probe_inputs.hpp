#pragma once
// What the developer probes of the finishing passes do with their inputs
// before one pass call: the range context from the input's scalars, the
// chord entries in the passes' form, and the views of the input's ids, melody
// and scale.

#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"

namespace harmony_core::engine::output_adapter_probe_inputs {

// The range context from the input's placement, voiceCount, aboveVoiceCount,
// bassVoiceIdx, harmonyMaxBelow, harmonyMaxAbove, harmonyMinPitchBass and
// harmonyMinPitchUpper.
template <class ProbeInput>
output_adapter_range_policy::OutputAdapterRangeContext range_context_of(const ProbeInput& input) {
  return output_adapter_range_policy::from_scalars(input.placement, input.voiceCount, input.aboveVoiceCount,
                                                   input.bassVoiceIdx, input.harmonyMaxBelow, input.harmonyMaxAbove,
                                                   input.harmonyMinPitchBass, input.harmonyMinPitchUpper);
}

// The per-note chord pitch classes, where a null entry means no chord, in the
// form the passes read: an empty entry instead.
inline std::optional<std::vector<std::vector<double>>> chords_with_empty_gaps(
    const std::optional<std::vector<std::optional<std::vector<double>>>>& by_position) {
  if (!by_position) return std::nullopt;
  std::vector<std::vector<double>> out;
  for (const auto& entry : *by_position) out.push_back(entry.value_or(std::vector<double>{}));
  return out;
}

// Points the pass arguments' preset, placement, melody and scale at the
// input's values; an absent value leaves the argument as it is.
template <class Args, class ProbeInput>
void view_probe_values(Args& args, const ProbeInput& input) {
  if (input.preset) args.preset = *input.preset;
  if (input.placement) args.placement = *input.placement;
  if (input.melodyNotes) args.melodyNotes = *input.melodyNotes;
  if (input.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*input.scalePitchClasses);
}

}  // namespace harmony_core::engine::output_adapter_probe_inputs
