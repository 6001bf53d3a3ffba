/*
 * Declares what the melody-clarity check takes and returns. One input value carries the notes and
 * settings, and the findings come back in the common envelope with issues and counts.
 */
#pragma once
// The melody-clarity check: harmony notes that compete with, crowd or mask
// the melody.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/final_export_windowing.hpp"
#include "engine/machine_clear_envelope.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::melody_clarity_analysis {

// Melody notes and voices are borrowed and must outlive the call, while the optional settings are
// owned.
struct MelodyClarityAnalysisInput {
  std::span<const types::Note> melody_notes;
  std::span<const output_adapter_types::OutputHarmonyVoice> voices;
  std::optional<std::string> placement;
  std::optional<double> above_voice_count;
  std::optional<std::vector<final_export_windowing::FinalExportVoiceSide>> voice_sides;
  std::optional<std::string> preset;
  double melody_role = 0;
};

struct MelodyClarityIssue {
  std::optional<double> note_index;
  std::optional<double> voice_index;
  std::optional<double> time;
  std::string code;
  std::string message;
  bool advisory = false;
};

// Holds hard and advisory counts beside those of the three rules. They are doubles and start at
// zero.
struct MelodyClaritySummary {
  double near_unison_competition = 0;
  double crowded_melody_band = 0;
  double masking_run = 0;
  double hard = 0;
  double advisory = 0;
};

using MelodyClarityEnvelope = machine_clear_envelope::MachineClearEnvelope<MelodyClarityIssue, MelodyClaritySummary>;

MelodyClarityEnvelope analyze_melody_clarity(const MelodyClarityAnalysisInput& input);

}  // namespace harmony_core::engine::melody_clarity_analysis
