/*
 * Looks at each pair of neighbouring windows as one transition and reports part motion that breaks
 * one of three rules. Each enabled check reads pitches through pitch_at, drops transitions that do
 * not qualify and pushes an issue carrying that rule's advisory flag. The overlap and outer-part
 * checks share one top-to-bottom part order, while the parallel check pairs up all the parts. At
 * the end build_summary tallies the issues, and the result passes when none of them is hard. With
 * fewer than two windows no check runs and the envelope is marked as not evaluated.
 */
#include "analysis/voice_leading_machine_clear.hpp"

#include <cmath>
#include <utility>

#include "analysis/global_machine_clear_analysis.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::voice_leading_machine_clear {

namespace {

using global_machine_clear_analysis::fmt_num;

namespace text {
constexpr std::string_view kParallelPerfect = "{} and {} move in parallel perfects into note {}";
constexpr std::string_view kVoiceOverlap = "{} and {} overlap across the transition into note {}";
constexpr std::string_view kHiddenDirectPerfect = "{} and {} move directly into a perfect interval at note {}";
// Attached to every evaluated result, even one without issues and whatever the advisory flags say.
constexpr std::string_view kNote =
    "Hidden/direct perfects remain warning-only until representative packet evidence shows they are stable across "
    "families.";
}  // namespace text

// Replaces the first three "{}" pairs from left to right. Inserted text is not scanned again, so a
// label that itself contains "{}" comes out unchanged.
std::string fill3(std::string_view pattern, const std::string& a, const std::string& b, const std::string& c) {
  const std::string values[] = {a, b, c};
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < 3) {
      out += values[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Gives nothing when the part has no entry in the window; the checks then skip both transitions
// that touch that window. If a voice has several entries, the first one counts.
std::optional<double> pitch_at(const FinalExportWindow& window, const VoiceLeadingPart& part) {
  if (part.is_melody) return window.melodyPitch;
  for (const auto& entry : window.entries)
    if (entry.voiceIndex == static_cast<double>(part.voice_index)) return entry.pitch;
  return std::nullopt;
}

// The order of the two pitches does not matter and octaves fold away: 67 against 48 is 19 apart,
// class 7.
double interval_class(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }
// The comparison is exact, so a fractional class such as 7.5 is not perfect.
bool perfect_class(double ic) { return ic == 0 || ic == 7; }
double sign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

// Where a part stands relative to the melody; only the overlap exemptions depend on it.
enum class Role { Melody, Above, Below };

}  // namespace

// Sides {Above, Below, Above} give voice 2, voice 0, melody, voice 1. The melody is always
// included, so the result is never empty and front() and back() may be taken without a check.
std::vector<VoiceLeadingPart> build_structural_top_to_bottom_order(std::span<const FinalExportVoiceSide> voice_sides) {
  std::vector<VoiceLeadingPart> order;
  // The test comes before the decrement, so the body sees size - 1 down to 0 and an empty span
  // runs no pass.
  for (std::size_t k = voice_sides.size(); k-- > 0;)
    if (voice_sides[k] == FinalExportVoiceSide::Above) order.push_back(VoiceLeadingPart::voice(k));
  order.push_back(VoiceLeadingPart::melody());
  for (std::size_t k = 0; k < voice_sides.size(); ++k)
    if (voice_sides[k] == FinalExportVoiceSide::Below) order.push_back(VoiceLeadingPart::voice(k));
  return order;
}

std::string format_part_label(const VoiceLeadingPart& part, const std::optional<PartLabels>& labels) {
  if (part.is_melody) return labels && labels->melody ? *labels->melody : "melody";
  // The label list may be shorter than the voice list; voices past its end fall back to their
  // zero-based number.
  if (labels && part.voice_index < labels->harmony.size() && labels->harmony[part.voice_index])
    return *labels->harmony[part.voice_index];
  return "voice " + std::to_string(part.voice_index);
}

// Matches codes by their text, so a code renamed where issues are pushed must be renamed here too.
// An unknown code would still count as hard or advisory.
VoiceLeadingMachineClearSummary build_summary(std::span<const VoiceLeadingMachineClearIssue> issues) {
  VoiceLeadingMachineClearSummary s;
  for (const VoiceLeadingMachineClearIssue& issue : issues) {
    if (issue.code == "parallel_perfect") s.parallel_perfect += 1;
    else if (issue.code == "voice_overlap") s.voice_overlap += 1;
    else if (issue.code == "hidden_direct_perfect") s.hidden_direct_perfect += 1;
    if (!issue.advisory) s.hard += 1;
  }
  s.advisory = static_cast<double>(issues.size()) - s.hard;
  return s;
}

VoiceLeadingMachineClearEnvelope analyze_voice_leading_machine_clear(const VoiceLeadingMachineClearAnalysisInput& input) {
  machine_clear_envelope::MachineClearEnvelopeInput<VoiceLeadingMachineClearIssue, VoiceLeadingMachineClearSummary>
      envelope;
  envelope.context = "voice-leading";
  envelope.rules = {MachineClearRuleDefinition("parallel_perfect", input.parallel_perfect_advisory),
                    MachineClearRuleDefinition("voice_overlap", input.voice_overlap_advisory),
                    MachineClearRuleDefinition("hidden_direct_perfect", input.hidden_direct_perfect_advisory)};
  // The input only views the caller's array, so the envelope gets its own copy.
  envelope.voice_sides = std::vector<FinalExportVoiceSide>(input.voice_sides.begin(), input.voice_sides.end());
  if (input.windows.size() < 2) {
    envelope.evaluated = false;
    return machine_clear_envelope::build_machine_clear_envelope(std::move(envelope));
  }

  const std::span<const FinalExportWindow> windows = input.windows;
  // Issues are grouped by check, then by pair of parts, then by window, so the list as a whole is
  // not in time order.
  std::vector<VoiceLeadingMachineClearIssue> issues;
  const auto label = [&](const VoiceLeadingPart& part) { return format_part_label(part, input.part_labels); };
  // `w` is the window the motion arrives in, so an issue carries the note index and time of the
  // landing, not of the departure.
  const auto push = [&](std::size_t w, std::string_view code, bool advisory, std::string message) {
    issues.push_back(VoiceLeadingMachineClearIssue{windows[w].noteIndex, windows[w].melodyStart, std::string(code),
                                                   std::move(message), advisory});
  };

  if (input.check_parallel_perfect) {
    std::vector<VoiceLeadingPart> parts{VoiceLeadingPart::melody()};
    for (std::size_t k = 0; k < input.voice_sides.size(); ++k) parts.push_back(VoiceLeadingPart::voice(k));
    for (std::size_t p = 0; p < parts.size(); ++p) {
      // Starting at p + 1 visits each pair once, with the melody named first in its pairs.
      for (std::size_t q = p + 1; q < parts.size(); ++q) {
        for (std::size_t w = 1; w < windows.size(); ++w) {
          const auto p0 = pitch_at(windows[w - 1], parts[p]);
          const auto p1 = pitch_at(windows[w], parts[p]);
          const auto q0 = pitch_at(windows[w - 1], parts[q]);
          const auto q1 = pitch_at(windows[w], parts[q]);
          if (!p0 || !p1 || !q0 || !q1) continue;
          // Both parts must move, and in the same direction; a held or repeated pitch never makes
          // a parallel.
          if (*p1 == *p0 || *q1 == *q0 || sign(*p1 - *p0) != sign(*q1 - *q0)) continue;
          const double before = interval_class(*p0, *q0);
          // The class must be perfect and unchanged: 67 over 60 moving to 69 over 62 is 7 both
          // times and is reported, while a fifth moving to an octave is not.
          if (before != interval_class(*p1, *q1) || !perfect_class(before)) continue;
          push(w, "parallel_perfect", input.parallel_perfect_advisory,
               fill3(text::kParallelPerfect, label(parts[p]), label(parts[q]), fmt_num(windows[w].noteIndex)));
        }
      }
    }
  }

  const std::vector<VoiceLeadingPart> order = build_structural_top_to_bottom_order(input.voice_sides);
  const auto role_of = [&](const VoiceLeadingPart& part) {
    if (part.is_melody) return Role::Melody;
    return input.voice_sides[part.voice_index] == FinalExportVoiceSide::Above ? Role::Above : Role::Below;
  };

  if (input.check_voice_overlap) {
    for (std::size_t j = 1; j < order.size(); ++j) {
      const VoiceLeadingPart& upper = order[j - 1];
      const VoiceLeadingPart& lower = order[j];
      const Role ur = role_of(upper);
      const Role lr = role_of(lower);
      for (std::size_t w = 1; w < windows.size(); ++w) {
        const auto u0 = pitch_at(windows[w - 1], upper);
        const auto u1 = pitch_at(windows[w], upper);
        const auto l0 = pitch_at(windows[w - 1], lower);
        const auto l1 = pitch_at(windows[w], lower);
        if (!u0 || !u1 || !l0 || !l1) continue;
        // Only pairs that keep their structural order strictly in both windows are judged; crossed
        // parts and unisons are skipped.
        if (!(*u0 > *l0 && *u1 > *l1)) continue;
        // With the upper part going 64 to 59 and the lower 60 to 55, 59 lies under 60 and this is
        // true.
        const bool upper_under = *u1 < *l0;  // the upper part lands under the lower part's previous pitch
        const bool lower_over = *l1 > *u0;   // the lower part lands over the upper part's previous pitch
        // Given the ordering test above, at most one of the two can be true.
        if (!upper_under && !lower_over) continue;
        // Signed motion of the melody itself, even when neither part of the pair is the melody.
        const double m = windows[w].melodyPitch - windows[w - 1].melodyPitch;
        const double gap = *u1 - *l1;
        const double ic = jsmath::js_rem12(std::fabs(gap));
        const bool within = gap > 0 && gap <= 12;
        // At most an octave apart on arrival, and not class 1 or 11; a gap of 12 has class 0 and
        // qualifies.
        const bool clean = within && ic != 1 && ic != 11;
        const bool clean_no_tritone = clean && ic != 6;
        const bool u_above = ur == Role::Above;
        const bool u_above_or_melody = ur == Role::Above || ur == Role::Melody;
        const bool l_above_or_melody = lr == Role::Above || lr == Role::Melody;
        // One enabled exemption that fits is enough. Rises pair with lower_over and falls with
        // upper_under. Some cases nest: with an Above voice over the melody, a rise of 7 and a gap
        // of 6 is excused by the rise_4 flag but not by rise_7, which also rules out the tritone.
        const bool excused =
            (input.exempt_overlap_melody_rise_12 && m >= 12 && lower_over && u_above_or_melody && l_above_or_melody) ||
            (input.exempt_overlap_melody_fall_9 && m <= -9 && upper_under && u_above && lr == Role::Melody &&
             clean_no_tritone) ||
            (input.exempt_overlap_melody_rise_4 && m >= 4 && lower_over && u_above && l_above_or_melody && clean) ||
            (input.exempt_overlap_melody_fall_7 && m <= -7 && upper_under && u_above && l_above_or_melody && clean) ||
            (input.exempt_overlap_melody_rise_7 && m >= 7 && lower_over && u_above && l_above_or_melody &&
             clean_no_tritone) ||
            (input.exempt_overlap_melody_rise_10_below && m >= 10 && lower_over && ur == Role::Melody &&
             lr == Role::Below && clean) ||
            (input.exempt_overlap_melody_fall_9_below && m <= -9 && upper_under && ur == Role::Melody &&
             lr == Role::Below && clean);
        // An excused overlap leaves no trace, not even an advisory issue.
        if (excused) continue;
        push(w, "voice_overlap", input.voice_overlap_advisory,
             fill3(text::kVoiceOverlap, label(upper), label(lower), fmt_num(windows[w].noteIndex)));
      }
    }
  }

  if (input.check_hidden_direct_perfect) {
    // Without harmony voices both ends are the melody; its interval with itself is class 0
    // beforehand, so the last test below rejects every transition.
    const VoiceLeadingPart& top = order.front();
    const VoiceLeadingPart& bottom = order.back();
    for (std::size_t w = 1; w < windows.size(); ++w) {
      const auto t0 = pitch_at(windows[w - 1], top);
      const auto t1 = pitch_at(windows[w], top);
      const auto b0 = pitch_at(windows[w - 1], bottom);
      const auto b1 = pitch_at(windows[w], bottom);
      if (!t0 || !t1 || !b0 || !b1) continue;
      if (*t1 == *t0 || *b1 == *b0 || sign(*t1 - *t0) != sign(*b1 - *b0)) continue;
      // The top part must leap: a move of 2 is let through, a move of 3 is not.
      if (!(std::fabs(*t1 - *t0) > 2)) continue;
      // The perfect interval must be newly reached: 64 over 55 (class 9) rising to 67 over 60
      // (class 7) is reported.
      if (perfect_class(interval_class(*t0, *b0)) || !perfect_class(interval_class(*t1, *b1))) continue;
      push(w, "hidden_direct_perfect", input.hidden_direct_perfect_advisory,
           fill3(text::kHiddenDirectPerfect, label(top), label(bottom), fmt_num(windows[w].noteIndex)));
    }
  }

  // Must run before `issues` is moved into the envelope below.
  envelope.summary = build_summary(issues);
  const bool clear = envelope.summary.hard == 0;
  envelope.issues = std::move(issues);
  envelope.notes = std::vector<std::string>{std::string(text::kNote)};
  envelope.evaluated = true;
  envelope.use_rule_advisory = false;
  // Advisory issues alone still pass, since only the hard count decides.
  envelope.passed_override = clear;
  return machine_clear_envelope::build_machine_clear_envelope(std::move(envelope));
}

}  // namespace harmony_core::engine::voice_leading_machine_clear
