/*
 * Checks harmony voices around a melody as four-part writing in which the melody itself takes one
 * of the parts. It works out how many voices lie above the melody, assigns roles from that count
 * and builds the melody windows. One pass over the windows finds wide spacing in the upper parts
 * and doubled leading tones; the same windows then go to the voice-leading check for parallel
 * perfects and overlaps. Both sets of issues end up in one list, and its hard failures decide the
 * verdict.
 */
#include "analysis/satb_machine_clear_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/final_export_windowing.hpp"
#include "analysis/global_machine_clear_analysis.hpp"
#include "analysis/voice_leading_machine_clear.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::satb_machine_clear_analysis {

namespace {

using final_export_windowing::FinalExportVoiceSide;
using global_machine_clear_analysis::fmt_num;
using machine_clear_envelope::MachineClearRuleDefinition;
namespace vlm = voice_leading_machine_clear;

namespace text {
constexpr std::string_view kCheck = "satb";
// The trailing space is needed here and in the next two texts, because the note number is appended
// directly.
constexpr std::string_view kSopranoAlto = "soprano-alto spacing opens beyond an octave at note ";
constexpr std::string_view kAltoTenor = "alto-tenor spacing opens beyond an octave at note ";
constexpr std::string_view kLeadingTone = "leading tone is doubled at note ";
constexpr std::string_view kNote =
    "SATB retains stricter hard-fail promotion for spacing, parallel perfects, and overlap than broader chordal "
    "families.";
}  // namespace text

constexpr std::size_t kRoleCount = 4;
constexpr std::string_view kRoleLabels[kRoleCount] = {"soprano", "alto", "tenor", "bass"};

// The second remainder brings negative input into 0 to 12, with 12 excluded: with a remainder that
// keeps the sign, -1 stays -1, becomes 11 and remains 11.
double pitch_class(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

// Whole part of x clamped to [0, hi]; NaN counts 0.
std::size_t whole_clamped(double x, std::size_t hi) {
  // Written as a negated comparison so that NaN also ends here. The bound is then tested on the
  // double, since casting a value too large for size_t is undefined.
  if (!(x > 0)) return 0;
  const double t = std::trunc(x);
  return t >= static_cast<double>(hi) ? hi : static_cast<std::size_t>(t);
}

SatbMachineClearSummary build_summary(std::span<const SatbMachineClearIssue> issues) {
  SatbMachineClearSummary s;
  for (const SatbMachineClearIssue& issue : issues) {
    if (issue.code == "upper_adjacent_spacing") s.upperAdjacentSpacing += 1;
    else if (issue.code == "leading_tone_doubling") s.leadingToneDoubling += 1;
    else if (issue.code == "parallel_perfect") s.parallelPerfect += 1;
    else if (issue.code == "voice_overlap") s.voiceOverlap += 1;
    if (!issue.advisory) s.hardFailures += 1;
  }
  // The hard count comes from the advisory flag, not from the code, so hard failures and warnings
  // add up to the number of issues.
  s.warnings = static_cast<double>(issues.size()) - s.hardFailures;
  return s;
}

}  // namespace

// Keeps the order, one side per direction; any direction other than Below becomes Above.
std::vector<FinalExportVoiceSide> to_export_sides(std::span<const output_adapter_range_policy::VoiceDir> dirs) {
  std::vector<FinalExportVoiceSide> sides;
  for (const auto d : dirs)
    sides.push_back(d == output_adapter_range_policy::VoiceDir::Below ? FinalExportVoiceSide::Below
                                                                      : FinalExportVoiceSide::Above);
  return sides;
}

std::vector<MachineClearRuleDefinition> rule_definitions() {
  return {MachineClearRuleDefinition("upper_adjacent_spacing", false),
          MachineClearRuleDefinition("leading_tone_doubling", true),
          MachineClearRuleDefinition("parallel_perfect", false), MachineClearRuleDefinition("voice_overlap", false)};
}

// Lists the roles in voice order: first those above the melody, from the nearest upward, then
// those below it, from the nearest downward. A tenor melody (2) with 3 voices, 2 of them above,
// gives 1, 0, 3: alto, soprano, bass. The result can be shorter than the voice count: a soprano
// melody (0) with 3 voices, 2 of them above, has no role above it and gives only 1.
std::vector<std::size_t> resolve_four_part_satb_harmony_roles(std::size_t melody_role, double voice_count,
                                                              double above_count) {
  if (std::isnan(voice_count)) return {};
  std::vector<std::size_t> above;
  std::vector<std::size_t> below;
  // Counts down with r one higher than the role, so the unsigned value stops at 0 instead of
  // wrapping around.
  for (std::size_t r = std::min(melody_role, kRoleCount); r > 0; --r) above.push_back(r - 1);
  for (std::size_t r = melody_role + 1; r < kRoleCount; ++r) below.push_back(r);
  const std::size_t v = whole_clamped(voice_count, 3);
  const std::size_t a = whole_clamped(above_count, v);
  const std::size_t b = v - a;
  std::vector<std::size_t> roles(above.begin(), above.begin() + static_cast<std::ptrdiff_t>(std::min(a, above.size())));
  roles.insert(roles.end(), below.begin(), below.begin() + static_cast<std::ptrdiff_t>(std::min(b, below.size())));
  return roles;
}

SatbMachineClearEnvelope analyze_satb_machine_clear(const SatbMachineClearInput& input) {
  machine_clear_envelope::MachineClearEnvelopeInput<SatbMachineClearIssue, SatbMachineClearSummary> envelope;
  envelope.context = std::string(text::kCheck);
  envelope.rules = rule_definitions();
  const std::size_t voice_count = input.canonicalVoices.size();
  // Sides that do not match the voices one to one are dropped, and the window builder then gets
  // only the placement and the count above.
  const std::vector<FinalExportVoiceSide> given_sides =
      input.voiceSides.size() == voice_count ? to_export_sides(input.voiceSides) : std::vector<FinalExportVoiceSide>{};

  if (input.melodyNotes.empty() || input.canonicalVoices.empty()) {
    envelope.voice_sides = given_sides;
    envelope.evaluated = false;
    return machine_clear_envelope::build_machine_clear_envelope(std::move(envelope));
  }

  // The number of voices above the melody.
  const double n = static_cast<double>(voice_count);
  // Placement sets the default: one voice for both, all for above, none otherwise. An explicit
  // count replaces it and is clamped to 0 through n. NaN stays NaN: the roles treat it as 0, while
  // the equality tests on it further down are false.
  double above = 0;
  if (input.placement == "both") above = 1;
  else if (input.placement == "above") above = n;
  if (input.aboveVoiceCount) above = *input.aboveVoiceCount;
  if (!std::isnan(above)) above = std::clamp(above, 0.0, n);

  // The clamp keeps the role a valid index into both part and kRoleLabels; a larger index is
  // treated as bass.
  const std::size_t melody_role = std::min(input.roleIndex, kRoleCount - 1);
  const std::vector<std::size_t> roles = resolve_four_part_satb_harmony_roles(melody_role, n, above);

  final_export_windowing::BuildFinalExportWindowsInput window_input;
  window_input.melody_notes = input.melodyNotes;
  window_input.harmony_voices = input.canonicalVoices;
  window_input.placement = input.placement;
  window_input.above_voice_count = above;
  if (!given_sides.empty()) window_input.voice_sides = std::span<const FinalExportVoiceSide>(given_sides);
  const auto windows = final_export_windowing::build_final_export_windows(window_input);

  std::optional<double> leading_tone;
  // The leading tone lies a semitone below the tonic: tonic 0 gives 11, tonic 7 gives 6. Without a
  // tonic the doubling test is skipped.
  if (input.tonic) leading_tone = pitch_class(*input.tonic - 1);

  std::vector<SatbMachineClearIssue> issues;
  for (const auto& w : windows.windows) {
    const auto push = [&](std::string_view code, std::string_view message, bool advisory) {
      issues.push_back({w.noteIndex, w.melodyStart, std::string(code), std::string(message) + fmt_num(w.noteIndex),
                        advisory});
    };
    // The pitch of each role that sounds here; a later entry of a role replaces an earlier one.
    std::optional<double> part[kRoleCount];
    part[melody_role] = w.melodyPitch;
    for (const auto& e : w.entries) {
      // The role list may be shorter than the voice list, so entries without a role are skipped;
      // the negated test also rejects NaN.
      if (!(e.voiceIndex >= 0) || e.voiceIndex >= static_cast<double>(roles.size())) continue;
      part[roles[static_cast<std::size_t>(e.voiceIndex)]] = e.pitch;
    }
    // A missing part skips its pair. Exactly 12 is still accepted: soprano 76 over alto 64 passes,
    // over alto 62 the distance of 14 is reported. The tenor-bass distance is not tested.
    if (part[0] && part[1] && *part[0] - *part[1] > 12) push("upper_adjacent_spacing", text::kSopranoAlto, false);
    if (part[1] && part[2] && *part[1] - *part[2] > 12) push("upper_adjacent_spacing", text::kAltoTenor, false);
    if (leading_tone && !w.entries.empty()) {
      // The melody counts too, as do entries that have no role. With tonic 0, melody 71 and a
      // voice at 59 are both pitch class 11, so the count reaches 2.
      int count = pitch_class(w.melodyPitch) == *leading_tone ? 1 : 0;
      for (const auto& e : w.entries) count += pitch_class(e.pitch) == *leading_tone ? 1 : 0;
      if (count >= 2) push("leading_tone_doubling", text::kLeadingTone, true);
    }
  }

  // Parallel perfects and overlaps as the voice-leading check finds them.
  vlm::PartLabels labels;
  // Voices beyond the role list get an empty label, so the labels still line up with the voice
  // indices.
  for (std::size_t k = 0; k < voice_count; ++k)
    labels.harmony.push_back(k < roles.size() ? std::optional<std::string>(kRoleLabels[roles[k]]) : std::nullopt);
  labels.melody = std::string(kRoleLabels[melody_role]);
  const bool tenor = melody_role == 2;
  vlm::VoiceLeadingMachineClearAnalysisInput vl;
  vl.part_labels = std::move(labels);
  vl.windows = windows.windows;
  vl.voice_sides = windows.voiceSides;
  vl.check_parallel_perfect = true;
  vl.check_voice_overlap = true;
  vl.check_hidden_direct_perfect = false;
  vl.parallel_perfect_advisory = false;
  vl.voice_overlap_advisory = false;
  vl.hidden_direct_perfect_advisory = true;
  // The exemptions follow the melody role and the voices around it. A tenor melody with two
  // voices, both above, turns on rise 12, fall 9, rise 4 and fall 7; with three voices, two above,
  // it turns on rise 12, fall 9 and rise 7. A bass melody gets none.
  vl.exempt_overlap_melody_rise_12 = tenor;
  vl.exempt_overlap_melody_fall_9 = melody_role == 1 || tenor;
  vl.exempt_overlap_melody_rise_4 = voice_count == 2 && above == 2 && tenor;
  vl.exempt_overlap_melody_fall_7 = vl.exempt_overlap_melody_rise_4;
  vl.exempt_overlap_melody_rise_7 = voice_count == 3 && above == 2 && tenor;
  vl.exempt_overlap_melody_rise_10_below = voice_count == 1 && above == 0 && melody_role == 0;
  vl.exempt_overlap_melody_fall_9_below = vl.exempt_overlap_melody_rise_10_below;
  const auto voice_leading = vlm::analyze_voice_leading_machine_clear(vl);
  // Only codes that have a rule here are taken over. They follow all the window issues, which also
  // fixes the order of the envelope's codes.
  for (const auto& issue : voice_leading.issues)
    if (issue.code == "parallel_perfect" || issue.code == "voice_overlap")
      issues.push_back({issue.note_index, issue.time, issue.code, issue.message, issue.advisory});

  // The summary has to be built before the issues are moved. Doubled leading tones alone leave
  // hardFailures at 0, so the check passes while that rule shows Warn.
  envelope.summary = build_summary(issues);
  envelope.passed_override = envelope.summary.hardFailures == 0;
  envelope.issues = std::move(issues);
  envelope.voice_sides = windows.voiceSides;
  envelope.notes = std::vector<std::string>{std::string(text::kNote)};
  envelope.evaluated = true;
  return machine_clear_envelope::build_machine_clear_envelope(std::move(envelope));
}

}  // namespace harmony_core::engine::satb_machine_clear_analysis
