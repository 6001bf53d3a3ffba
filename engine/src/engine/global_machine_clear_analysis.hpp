/*
 * Declares the data that goes into and comes out of the check. The caller fills one input, and the
 * findings return in the shared envelope as a list of issues beside a summary of counts.
 */
#pragma once
// The global machine-clear check of a finished result: missing, mistimed,
// out-of-range, out-of-scale, misplaced and harsh harmony notes and order
// violations between voices.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/machine_clear_envelope.hpp"
#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::global_machine_clear_analysis {

// The argument of order_allowed_hook: two voices on one side at one time. The note index may be
// absent.
struct OrderAllowedInput {
  output_adapter_range_policy::VoiceDir side = output_adapter_range_policy::VoiceDir::Above;
  std::optional<double> note_index;
  double first_voice = 0;
  double second_voice = 0;
  double time = 0;
};

// The two spans borrow their notes and must outlive the call; the optional lists are owned copies.
// An absent list differs from an empty one.
struct GlobalMachineClearAnalysisInput {
  std::span<const output_adapter_types::OutputHarmonyVoice> voices;
  std::span<const types::Note> melody_notes;
  std::optional<std::vector<double>> scale_pitch_classes;
  std::optional<std::vector<output_adapter_range_policy::VoiceDir>> voice_sides;
  std::optional<std::string> preset;
  std::optional<std::string> placement;
  std::optional<double> above_voice_count;
  std::optional<std::vector<std::vector<double>>> chord_pitch_classes_by_position;
  std::optional<std::vector<double>> voice_max_pitches;
  double min_pitch_bass = 0;
  double min_pitch_upper = 0;
  double max_pitch_above = 0;
  double max_pitch_below = 0;
  bool sustain_aware_timing = false;
  // Empty by default; calling an empty std::function throws, so it has to be tested first.
  std::function<bool(const OrderAllowedInput&)> order_allowed_hook;
};

// The indices and the time are optional, so an issue need not belong to one note or voice.
struct GlobalMachineClearIssue {
  std::optional<double> note_index;
  std::optional<double> voice_index;
  std::optional<double> other_voice_index;
  std::optional<double> time;
  std::string code;
  std::string message;
};

struct GlobalMachineClearSummary {
  double missing_harmony = 0;
  double timing_mismatch = 0;
  double duration_mismatch = 0;
  double out_of_range = 0;
  double out_of_scale = 0;
  double placement_violation = 0;
  double same_time_order_violation = 0;
  double cross_time_overlap_violation = 0;
  double melody_harshness = 0;
  double total = 0;
};

using GlobalMachineClearEnvelope =
    machine_clear_envelope::MachineClearEnvelope<GlobalMachineClearIssue, GlobalMachineClearSummary>;

GlobalMachineClearEnvelope analyze_global_machine_clear(const GlobalMachineClearAnalysisInput& input);

}  // namespace harmony_core::engine::global_machine_clear_analysis
