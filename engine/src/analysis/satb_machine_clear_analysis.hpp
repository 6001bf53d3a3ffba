#pragma once
// The four-part machine-clear check: upper spacing, leading-tone doubling,
// parallel perfects and voice overlaps of the melody and the harmony voices
// taken as soprano, alto, tenor and bass.

#include <cstddef>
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

// Everything is borrowed from the caller.
struct SatbMachineClearInput {
  std::optional<double> aboveVoiceCount;  // replaces the count the placement implies
  std::span<const output_adapter_range_policy::VoiceDir> voiceSides;  // used when one per voice
  std::span<const types::Note> melodyNotes;
  std::span<const output_adapter_types::OutputHarmonyVoice> canonicalVoices;
  std::optional<std::string_view> placement;
  std::size_t roleIndex = 1;  // the melody's role: 0 soprano, 1 alto, 2 tenor, 3 bass
  std::optional<double> tonic;
};

struct SatbMachineClearIssue {
  std::optional<double> note_index;  // the melody note (window) of the issue
  std::optional<double> start;       // that melody note's start
  std::string code;
  std::string message;
  bool advisory = false;  // a warning, not a hard failure
  machine_clear_envelope::MachineClearRuleExample to_rule_example() const {
    return {note_index, std::nullopt, std::nullopt, start, message};
  }
  friend bool operator==(const SatbMachineClearIssue&, const SatbMachineClearIssue&) = default;
};

// Issues per code, the hard failures and the warnings.
struct SatbMachineClearSummary {
  double upperAdjacentSpacing = 0;
  double leadingToneDoubling = 0;
  double parallelPerfect = 0;
  double voiceOverlap = 0;
  double hardFailures = 0;
  double warnings = 0;
  friend bool operator==(const SatbMachineClearSummary&, const SatbMachineClearSummary&) = default;
};

using SatbMachineClearEnvelope =
    machine_clear_envelope::MachineClearEnvelope<SatbMachineClearIssue, SatbMachineClearSummary>;

SatbMachineClearEnvelope analyze_satb_machine_clear(const SatbMachineClearInput& input);

// The export side of each voice side, in order.
std::vector<machine_clear_envelope::FinalExportVoiceSide> to_export_sides(
    std::span<const output_adapter_range_policy::VoiceDir> dirs);

// The four rules, a new list each call.
std::vector<machine_clear_envelope::MachineClearRuleDefinition> rule_definitions();

// The role of each harmony voice that gets one, in voice order: first the
// roles above the melody's (nearest first), then those below it (nearest
// first), as many on each side as the counts allow. Fractions of the counts
// are dropped; a NaN voice count gives no roles, a NaN above count counts 0.
std::vector<std::size_t> resolve_four_part_satb_harmony_roles(std::size_t melody_role, double voice_count,
                                                              double above_count);

}  // namespace harmony_core::engine::satb_machine_clear_analysis
