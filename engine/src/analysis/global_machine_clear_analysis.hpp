#pragma once
// The global machine-clear check of finished harmony voices against the
// melody, melody note by melody note: every voice has a note in every melody
// window, starts and ends with it (unless timing is sustain-aware), stays in
// its range, in the scale and on its side of the melody, avoids semitone-
// family contacts with the melody, and keeps the voices of one side in order,
// at the same time and across overlapping notes. Callers may excuse issues
// their style allows through hooks.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "analysis/final_export_windowing.hpp"
#include "analysis/machine_clear_envelope.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::global_machine_clear_analysis {

using final_export_windowing::FinalExportVoiceSide;
using machine_clear_envelope::MachineClearEnvelope;
using machine_clear_envelope::MachineClearRuleDefinition;
using machine_clear_envelope::MachineClearRuleExample;
using output_adapter_types::OutputHarmonyVoice;
using types::Note;

// The range question of one voice at one melody note, handed to the floor
// and ceiling hooks with the default bounds.
struct GlobalMachineClearRangeQuery {
  double default_min_pitch = 0;
  double default_max_pitch = 0;
  double pitch = 0;
  std::size_t note_index = 0;
  std::size_t voice_index = 0;
  double melody_pitch = 0;
  FinalExportVoiceSide side = FinalExportVoiceSide::Above;
};

// One voice's pitch at one melody note (scale and harshness hooks).
struct GlobalMachineClearPitchQuery {
  double pitch = 0;
  std::size_t note_index = 0;
  std::size_t voice_index = 0;
  double melody_pitch = 0;
};

// A pitch on the wrong side of the melody (placement hook).
struct GlobalMachineClearPlacementQuery {
  FinalExportVoiceSide side = FinalExportVoiceSide::Above;
  double pitch = 0;
  std::size_t note_index = 0;
  std::size_t voice_index = 0;
  double melody_pitch = 0;
};

// An order violation between two voices of one side (order hook).
struct OrderAllowedInput {
  FinalExportVoiceSide side = FinalExportVoiceSide::Above;
  std::optional<std::size_t> note_index;  // set for same-time checks, absent across time
  std::size_t first_voice = 0;            // the lower voice index of the pair
  std::size_t second_voice = 0;           // the higher one
  double time = 0;  // the melody note's start, or the start of the overlap
};

struct GlobalMachineClearAnalysisInput {
  std::span<const OutputHarmonyVoice> voices;
  std::span<const Note> melody_notes;
  std::optional<std::span<const double>> scale_pitch_classes;  // absent or empty: no scale check
  std::optional<std::span<const FinalExportVoiceSide>> voice_sides;  // used when one per voice
  std::optional<std::string_view> placement;
  std::optional<double> above_voice_count;
  std::optional<std::span<const double>> voice_max_pitches;
  double min_pitch_bass = 0;
  double min_pitch_upper = 0;
  double max_pitch_above = 0;
  double max_pitch_below = 0;
  bool sustain_aware_timing = false;  // skips the start and duration checks
  // Which cross-time order violations are listed: every one; only the first
  // (for a caller that asks whether there is one); or none (for a caller that
  // reads other issues only).
  enum class CrossTimeOrder { Every, First, None };
  CrossTimeOrder cross_time_order = CrossTimeOrder::Every;
  std::function<double(const GlobalMachineClearRangeQuery&)> min_pitch_hook;
  std::function<double(const GlobalMachineClearRangeQuery&)> max_pitch_hook;
  std::function<bool(const GlobalMachineClearPitchQuery&)> scale_allowed_hook;
  std::function<bool(const GlobalMachineClearPlacementQuery&)> placement_allowed_hook;
  std::function<bool(const GlobalMachineClearPitchQuery&)> harshness_allowed_hook;
  std::function<bool(const OrderAllowedInput&)> order_allowed_hook;
};

struct GlobalMachineClearIssue {
  std::optional<double> note_index;
  std::optional<double> voice_index;
  std::optional<double> other_voice_index;
  std::optional<double> time;
  std::string code;
  std::string message;
  MachineClearRuleExample to_rule_example() const {
    return {note_index, voice_index, other_voice_index, time, message};
  }
  friend bool operator==(const GlobalMachineClearIssue&, const GlobalMachineClearIssue&) = default;
};

// Issues per code, and all issues.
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
  friend bool operator==(const GlobalMachineClearSummary&, const GlobalMachineClearSummary&) = default;
};

using GlobalMachineClearEnvelope = MachineClearEnvelope<GlobalMachineClearIssue, GlobalMachineClearSummary>;

GlobalMachineClearEnvelope analyze_global_machine_clear(const GlobalMachineClearAnalysisInput& input);

// The nominal side of each voice, as the export windows resolve it.
std::vector<FinalExportVoiceSide> resolve_machine_clear_voice_sides(std::optional<std::string_view> placement,
                                                                    std::size_t voice_count,
                                                                    std::optional<double> above_voice_count);

// The voice's note in the melody window [window_start, window_end), or null.
const Note* get_harmony_note_at_melody_position(std::span<const Note> notes, double window_start, double window_end);
// The same note of a run that final_export_windowing::overlapping_run gave
// from notes whose starts and ends ascend, found by binary search.
const Note* harmony_note_in_run(std::span<const Note> run, double window_start, double window_end);

// A low bass a semitone class from the melody that a clean inner voice
// between them covers. `notes_at_position` holds each voice's note at this
// melody note (absent when it has none).
bool is_protected_low_bass_semitone_contact(std::size_t voice_index, std::optional<std::size_t> bass_voice_index,
                                            bool is_below, std::span<const std::optional<Note>> notes_at_position,
                                            double pitch, double melody_pitch);

// A whole finite number as an integer (60), any other in its shortest
// decimal form without exponent (60.5).
std::string fmt_num(double value);

GlobalMachineClearSummary build_summary(std::span<const GlobalMachineClearIssue> issues);
std::vector<MachineClearRuleDefinition> rule_definitions();

}  // namespace harmony_core::engine::global_machine_clear_analysis
