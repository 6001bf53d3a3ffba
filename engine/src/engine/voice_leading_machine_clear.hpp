/*
 * Declares the input, issue and summary types of the check and binds the last two into the shared
 * envelope template. The input selects the work through flags, which are all false by default, so
 * a caller has to set the checks it wants.
 */
#pragma once
// The voice-leading machine-clear check over the final export windows:
// parallel perfects, voice overlaps and hidden or direct perfects.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/final_export_windowing.hpp"
#include "engine/machine_clear_envelope.hpp"

namespace harmony_core::engine::voice_leading_machine_clear {

struct PartLabels {
  // Each entry can be absent by itself, so a missing label keeps its slot and the later ones keep
  // their index.
  std::vector<std::optional<std::string>> harmony;
  std::optional<std::string> melody;
};

struct VoiceLeadingMachineClearAnalysisInput {
  std::optional<PartLabels> part_labels;
  // Both spans only borrow their elements, so the underlying arrays must outlive every use of this
  // input, copies of it included.
  std::span<const final_export_windowing::FinalExportWindow> windows;
  std::span<const final_export_windowing::FinalExportVoiceSide> voice_sides;
  bool check_parallel_perfect = false;
  bool check_voice_overlap = false;
  bool check_hidden_direct_perfect = false;
  bool parallel_perfect_advisory = false;
  bool voice_overlap_advisory = false;
  bool hidden_direct_perfect_advisory = false;
  bool exempt_overlap_melody_rise_12 = false;
  bool exempt_overlap_melody_fall_9 = false;
  bool exempt_overlap_melody_rise_4 = false;
  bool exempt_overlap_melody_fall_7 = false;
  bool exempt_overlap_melody_rise_7 = false;
  bool exempt_overlap_melody_rise_10_below = false;
  bool exempt_overlap_melody_fall_9_below = false;
};

struct VoiceLeadingMachineClearIssue {
  // Optional, so that an issue without a note is not mistaken for one at index 0.
  std::optional<double> note_index;
  std::optional<double> time;
  std::string code;
  std::string message;
  // False by default, so an issue is advisory only when it is marked so.
  bool advisory = false;
};

struct VoiceLeadingMachineClearSummary {
  double parallel_perfect = 0;
  double voice_overlap = 0;
  double hidden_direct_perfect = 0;
  double hard = 0;
  double advisory = 0;
};

using VoiceLeadingMachineClearEnvelope =
    machine_clear_envelope::MachineClearEnvelope<VoiceLeadingMachineClearIssue, VoiceLeadingMachineClearSummary>;

VoiceLeadingMachineClearEnvelope analyze_voice_leading_machine_clear(
    const VoiceLeadingMachineClearAnalysisInput& input);

}  // namespace harmony_core::engine::voice_leading_machine_clear
