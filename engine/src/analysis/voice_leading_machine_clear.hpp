#pragma once
// The voice-leading machine-clear check of an exported result: motion between
// consecutive melody windows (parallel perfects between any two parts,
// overlaps between neighbouring parts, hidden perfects between the outer
// parts). The melody counts as a part; each part has at most one pitch per
// window.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/final_export_windowing.hpp"
#include "analysis/machine_clear_envelope.hpp"

namespace harmony_core::engine::voice_leading_machine_clear {

using final_export_windowing::FinalExportVoiceSide;
using final_export_windowing::FinalExportWindow;
using machine_clear_envelope::MachineClearEnvelope;
using machine_clear_envelope::MachineClearRuleDefinition;
using machine_clear_envelope::MachineClearRuleExample;

// Names of the parts in messages.
struct PartLabels {
  std::vector<std::optional<std::string>> harmony;  // one per harmony voice
  std::optional<std::string> melody;
};

// The melody, or harmony voice `voice_index`.
struct VoiceLeadingPart {
  bool is_melody = false;
  std::size_t voice_index = 0;
  static VoiceLeadingPart melody() { return {true, 0}; }
  static VoiceLeadingPart voice(std::size_t k) { return {false, k}; }
  friend bool operator==(const VoiceLeadingPart&, const VoiceLeadingPart&) = default;
};

struct VoiceLeadingMachineClearAnalysisInput {
  std::optional<PartLabels> part_labels;
  std::span<const FinalExportWindow> windows;        // one per melody note, in melody order
  std::span<const FinalExportVoiceSide> voice_sides;  // one per harmony voice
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
  std::optional<double> note_index;  // the window's noteIndex
  std::optional<double> time;        // the window's melodyStart
  std::string code;
  std::string message;
  bool advisory = false;
  MachineClearRuleExample to_rule_example() const {
    return {note_index, std::nullopt, std::nullopt, time, message};
  }
  friend bool operator==(const VoiceLeadingMachineClearIssue&, const VoiceLeadingMachineClearIssue&) = default;
};

struct VoiceLeadingMachineClearSummary {
  double parallel_perfect = 0;
  double voice_overlap = 0;
  double hidden_direct_perfect = 0;
  double hard = 0;      // issues that are not advisory
  double advisory = 0;  // all issues minus hard
  friend bool operator==(const VoiceLeadingMachineClearSummary&, const VoiceLeadingMachineClearSummary&) = default;
};

using VoiceLeadingMachineClearEnvelope =
    MachineClearEnvelope<VoiceLeadingMachineClearIssue, VoiceLeadingMachineClearSummary>;

VoiceLeadingMachineClearEnvelope analyze_voice_leading_machine_clear(const VoiceLeadingMachineClearAnalysisInput& input);

// The above voices from the highest index down, the melody, then the below
// voices from the lowest index up.
std::vector<VoiceLeadingPart> build_structural_top_to_bottom_order(std::span<const FinalExportVoiceSide> voice_sides);

// Voice k: its harmony label when set, else "voice k"; the melody: its label, else "melody".
std::string format_part_label(const VoiceLeadingPart& part, const std::optional<PartLabels>& labels);

VoiceLeadingMachineClearSummary build_summary(std::span<const VoiceLeadingMachineClearIssue> issues);

}  // namespace harmony_core::engine::voice_leading_machine_clear
