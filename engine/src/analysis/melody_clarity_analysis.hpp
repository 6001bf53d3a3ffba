#pragma once
// The melody-clarity machine-clear check: a harmony voice too near the melody
// competes with it (a hard issue); several voices in the melody's band crowd
// it and crowding over consecutive notes masks it (both advisory).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "analysis/final_export_windowing.hpp"
#include "analysis/machine_clear_envelope.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::melody_clarity_analysis {

using final_export_windowing::FinalExportVoiceSide;
using machine_clear_envelope::MachineClearEnvelope;
using machine_clear_envelope::MachineClearRuleDefinition;
using machine_clear_envelope::MachineClearRuleExample;
using output_adapter_types::OutputHarmonyVoice;
using types::Note;

struct MelodyClarityAnalysisInput {
  std::span<const Note> melody_notes;
  std::span<const OutputHarmonyVoice> voices;
  std::optional<std::string_view> placement;
  std::optional<double> above_voice_count;
  std::optional<std::span<const FinalExportVoiceSide>> voice_sides;
  std::optional<std::string_view> preset;
  // The melody's four-part role code; 1 and 2 are the inner roles (alto, tenor).
  std::optional<double> melody_role;
};

struct MelodyClarityIssue {
  std::optional<double> note_index;
  std::optional<double> voice_index;
  std::optional<double> time;
  std::string code;
  std::string message;
  bool advisory = false;
  MachineClearRuleExample to_rule_example() const {
    return {note_index, voice_index, std::nullopt, time, message};
  }
  friend bool operator==(const MelodyClarityIssue&, const MelodyClarityIssue&) = default;
};

struct MelodyClaritySummary {
  double near_unison_competition = 0;
  double crowded_melody_band = 0;
  double masking_run = 0;
  double hard = 0;      // issues that are not advisory
  double advisory = 0;  // all issues minus hard
  friend bool operator==(const MelodyClaritySummary&, const MelodyClaritySummary&) = default;
};

using MelodyClarityEnvelope = MachineClearEnvelope<MelodyClarityIssue, MelodyClaritySummary>;

MelodyClarityEnvelope analyze_melody_clarity(const MelodyClarityAnalysisInput& input);

std::vector<MachineClearRuleDefinition> rule_definitions();

}  // namespace harmony_core::engine::melody_clarity_analysis
