#pragma once
// The four-part machine-clear check: upper spacing, leading-tone doubling,
// parallel perfects and voice overlaps of the canonical four parts.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "analysis/machine_clear_envelope.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::satb_machine_clear_analysis {

struct SatbMachineClearInput {
  double aboveVoiceCount = 0;
  std::span<const output_adapter_range_policy::VoiceDir> voiceSides;
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_types::OutputHarmonyVoice> canonicalVoices;
  std::optional<std::string_view> placement;
  std::size_t roleIndex = 1;
  std::optional<double> tonic;
};

struct SatbMachineClearIssue {
  std::string code;
  std::string message;
  bool advisory = false;
};

// Issues per code, the hard-failure count and the rest.
struct SatbMachineClearSummary {
  double upperAdjacentSpacing = 0;
  double leadingToneDoubling = 0;
  double parallelPerfect = 0;
  double voiceOverlap = 0;
  double hardFailures = 0;
  double other = 0;
};

using SatbMachineClearEnvelope =
    machine_clear_envelope::MachineClearEnvelope<SatbMachineClearIssue, SatbMachineClearSummary>;

SatbMachineClearEnvelope analyze_satb_machine_clear(const SatbMachineClearInput& input);

}  // namespace harmony_core::engine::satb_machine_clear_analysis
