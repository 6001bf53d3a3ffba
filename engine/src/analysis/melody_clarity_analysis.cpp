/*
 * Walks the melody windows once and reports where harmony voices sit too close to the melody. A
 * gap of at most 2 is a hard issue, and two or more entries with gaps up to 5 are an advisory one;
 * two presets relax these tests. Crowding in consecutive windows adds a further advisory issue
 * when the run ends, so the run state is carried from window to window and depends on their order.
 * The issues are then counted, and the hard count alone sets the verdict that the shared envelope
 * builder packs with the rule results.
 */
#include "analysis/melody_clarity_analysis.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "analysis/global_machine_clear_analysis.hpp"

namespace harmony_core::engine::melody_clarity_analysis {

namespace {

using final_export_windowing::FinalExportWindow;
using final_export_windowing::FinalExportWindowEntry;
using global_machine_clear_analysis::fmt_num;

namespace text {
constexpr std::string_view kNearUnison = "voice {} competes too near the melody at note {}";
constexpr std::string_view kCrowded = "multiple harmony voices crowd the melody band at note {}";
constexpr std::string_view kMaskingRun = "melody masking persists across {} windows starting at note {}";
constexpr std::string_view kDiagnosticNote =
    "Crowding and masking remain diagnostic-first unless they rise to direct melody competition.";
constexpr std::string_view kInnerRoleNote =
    "Inner-role SATB allows one adjacent part on each side near the melody before crowding warnings begin.";
}  // namespace text

// Puts a into the first {} and b into the second, from left to right; a further {} stays as text.
// Inserted values go straight to the output and are not scanned again. With a single {} in the
// pattern, b goes unused.
std::string fill2(std::string_view pattern, const std::string& a, const std::string& b) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < 2) {
      out += next++ == 0 ? a : b;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

MelodyClaritySummary build_summary(const std::vector<MelodyClarityIssue>& issues) {
  MelodyClaritySummary s;
  for (const MelodyClarityIssue& issue : issues) {
    if (issue.code == "near_unison_competition") s.near_unison_competition += 1;
    else if (issue.code == "crowded_melody_band") s.crowded_melody_band += 1;
    else if (issue.code == "masking_run") s.masking_run += 1;
    if (!issue.advisory) s.hard += 1;
  }
  // Whatever is not hard is advisory, so the two counts add up to the number of issues even for a
  // code without a counter of its own.
  s.advisory = static_cast<double>(issues.size()) - s.hard;
  return s;
}

}  // namespace

// The advisory flags repeat those set on the issues below. The envelope runs in issue mode, where
// a rule's own flag counts only if no issue matches it, so change both places together.
std::vector<MachineClearRuleDefinition> rule_definitions() {
  return {MachineClearRuleDefinition("near_unison_competition", false),
          MachineClearRuleDefinition("crowded_melody_band", true), MachineClearRuleDefinition("masking_run", true)};
}

MelodyClarityEnvelope analyze_melody_clarity(const MelodyClarityAnalysisInput& input) {
  machine_clear_envelope::MachineClearEnvelopeInput<MelodyClarityIssue, MelodyClaritySummary> envelope;
  envelope.context = "melody-clarity";
  envelope.rules = rule_definitions();
  if (input.melody_notes.empty() || input.voices.empty()) {
    // Sides are reported only when there is one per voice. Without issues or an override the
    // envelope comes back as passed, but its status is NotEvaluated, so a caller has to read the
    // status as well.
    if (input.voice_sides && input.voice_sides->size() == input.voices.size())
      envelope.voice_sides = std::vector<FinalExportVoiceSide>(input.voice_sides->begin(), input.voice_sides->end());
    envelope.evaluated = false;
    return machine_clear_envelope::build_machine_clear_envelope(std::move(envelope));
  }

  final_export_windowing::BuildFinalExportWindowsInput windows_input;
  windows_input.melody_notes = input.melody_notes;
  windows_input.harmony_voices = input.voices;
  windows_input.placement = input.placement;
  windows_input.above_voice_count = input.above_voice_count;
  windows_input.voice_sides = input.voice_sides;
  final_export_windowing::BuildFinalExportWindowsResult built =
      final_export_windowing::build_final_export_windows(windows_input);
  const std::vector<FinalExportWindow>& windows = built.windows;
  const std::vector<FinalExportVoiceSide>& sides = built.voiceSides;

  const bool smooth_pop = input.preset == "smooth-pop-chords";
  const bool inner_role_satb =
      input.preset == "four-part-satb" && input.melody_role && (*input.melody_role == 1 || *input.melody_role == 2);
  // An index outside the sides, or NaN, yields no side instead of a read past the vector.
  const auto side_of = [&](const FinalExportWindowEntry& entry) -> std::optional<FinalExportVoiceSide> {
    const double v = entry.voiceIndex;
    if (v >= 0 && v < static_cast<double>(sides.size())) return sides[static_cast<std::size_t>(v)];
    return std::nullopt;
  };

  std::vector<MelodyClarityIssue> issues;
  bool run_active = false;
  double run_length = 0;
  double run_start = 0;
  // Reports the run that has just ended. The start note index doubles as a position in windows; if
  // it is fractional or out of range, the issue carries no time.
  const auto masking_issue = [&]() {
    std::optional<double> time;
    if (run_start >= 0 && run_start < static_cast<double>(windows.size()) && std::trunc(run_start) == run_start)
      time = windows[static_cast<std::size_t>(run_start)].melodyStart;
    issues.push_back(MelodyClarityIssue{run_start, std::nullopt, time, "masking_run",
                                        fill2(text::kMaskingRun, fmt_num(run_length), fmt_num(run_start)), true});
  };

  for (const FinalExportWindow& window : windows) {
    std::vector<const FinalExportWindowEntry*> near;
    std::vector<const FinalExportWindowEntry*> band;
    for (const FinalExportWindowEntry& entry : window.entries) {
      if (entry.gap <= 2) near.push_back(&entry);
      if (entry.gap <= 5) band.push_back(&entry);
    }
    bool spared = false;
    // With smooth-pop-chords, a lone entry at a gap of exactly 2 is excused if another voice lies
    // 4 to 24 away. Gaps 2 and 7 pass; 1 and 7, or 2 and 3, do not. Only the near test is waived:
    // gaps 2 and 4 still crowd the band.
    if (smooth_pop && near.size() == 1 && near[0]->gap == 2) {
      for (const FinalExportWindowEntry& other : window.entries)
        if (other.voiceIndex != near[0]->voiceIndex && other.gap >= 4 && other.gap <= 24) spared = true;
    }
    if (!spared)
      for (const FinalExportWindowEntry* entry : near)
        issues.push_back(MelodyClarityIssue{window.noteIndex, entry->voiceIndex, window.melodyStart,
                                            "near_unison_competition",
                                            fill2(text::kNearUnison, fmt_num(entry->voiceIndex), fmt_num(window.noteIndex)),
                                            false});

    bool crowded = false;
    if (band.size() >= 2) {
      const auto s0 = side_of(*band[0]);
      const auto s1 = band.size() == 2 ? side_of(*band[1]) : std::nullopt;
      const bool same_side = s0 && s1 && *s0 == *s1;
      // An inner melody role may have exactly two entries in the band unless both are known to be
      // on one side; an unresolved side counts as different. A third entry ends the allowance.
      const bool allowance = inner_role_satb && band.size() == 2 && !same_side;
      if (!allowance) {
        crowded = true;
        issues.push_back(MelodyClarityIssue{window.noteIndex, std::nullopt, window.melodyStart, "crowded_melody_band",
                                            fill2(text::kCrowded, fmt_num(window.noteIndex), ""), true});
        if (!run_active) run_start = window.noteIndex;
        run_length += 1;
        run_active = true;
      }
    }
    // A window that is not crowded, or is let off by the allowance, closes the run. Crowding at
    // notes 3, 4 and 5 before a clear note 6 gives one issue with length 3 and start 3; a single
    // crowded window gives none.
    if (!crowded) {
      if (run_active && run_length > 1) masking_issue();
      run_active = false;
      run_length = 0;
    }
  }
  // A run that lasts to the final window has no clear window after it, so it is reported here.
  if (run_active && run_length > 1) masking_issue();

  envelope.summary = build_summary(issues);
  const bool clear = envelope.summary.hard == 0;
  envelope.issues = std::move(issues);
  envelope.voice_sides = sides;
  envelope.notes = std::vector<std::string>{std::string(text::kDiagnosticNote), std::string(text::kInnerRoleNote)};
  envelope.evaluated = true;
  envelope.use_rule_advisory = false;
  envelope.passed_override = clear;
  return machine_clear_envelope::build_machine_clear_envelope(std::move(envelope));
}

}  // namespace harmony_core::engine::melody_clarity_analysis
