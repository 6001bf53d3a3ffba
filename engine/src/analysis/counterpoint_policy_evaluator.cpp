/*
 * Turns one analysed vertical into verdicts by applying fixed weights and raising named issues.
 * The preset entry point picks a scorer for one voice below or two voices above the melody, and
 * gives an empty verdict otherwise. The one-voice scorer draws on the public chord-identity check,
 * whose flags can outweigh its other terms. The guide rail reads the same analysis but reports
 * violations and a hard block instead of a score. Nothing is kept between calls except the work
 * counter advanced by the melody-blocking test.
 */
#include "analysis/counterpoint_policy_evaluator.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::counterpoint_policy_evaluator {

namespace {

namespace vsm = vertical_sonority_microscope;
using vsm::VerticalSonorityToneAnalysis;

// The bound is inclusive and is used by both tests for another implied root, so a change here
// moves the scorer and the guide rail together.
constexpr double kConfidentImplication = 2.0 / 3.0;

// The inner remainder can be negative, so 12 is added before the second one: -3 becomes 9.
double reduce(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12); }

bool contains(const std::vector<double>& list, double value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_one_of(double value, std::initializer_list<double> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The tone that carries the planned chord's quality, such as its third.
std::optional<double> identity_tone(const VerticalSonorityAnalysis& a) {
  // Without a planned root there is no tone to look for; callers must handle the absent result.
  if (!a.intendedChordRootPc) return std::nullopt;
  const std::optional<std::string_view> quality =
      a.intendedChordQuality ? std::optional<std::string_view>(*a.intendedChordQuality) : std::nullopt;
  return vsm::resolve_chord_identity_support_pitch_class(true, quality, a.chordPitchClasses, *a.intendedChordRootPc);
}

bool confident_other_root(const VerticalSonorityAnalysis& a) {
  return a.recognizedChord && a.intendedChordRootPc && a.recognizedChord->confidence >= kConfidentImplication &&
         a.recognizedChord->rootPitchClass != *a.intendedChordRootPc;
}

// The chordal melody-blocking test without a third: the target lies a
// semitone from the melody's pitch class.
bool blocked_against_melody(double melody_pitch, double target) {
  // The same counter that is_chordal_melody_blocked_pitch_class advances, once per call, so this
  // short form is tallied like the full one.
  work_count::advance(10);
  const double d = std::fabs(reduce(melody_pitch) - reduce(target));
  return d == 1 || d == 11;
}

const char* if_strong(bool strong) { return strong ? "error" : "warning"; }

// Gathers issues in the order raised. raise leaves the score alone, so each rule has to change the
// score itself.
struct Verdict {
  PresetVerticalSonorityEvaluation out;
  void raise(std::string code, std::string severity, double voice) {
    out.issues.push_back({std::move(code), std::move(severity), voice});
  }
};

// Needs at least one harmony tone, which the caller checks, and judges only the first. A misplaced
// voice ends the verdict at once; otherwise one of four branches sets the score by the kind of
// tone, and the identity penalty comes off last.
PresetVerticalSonorityEvaluation one_voice_below(const VerticalSonorityAnalysis& a, bool strong) {
  Verdict v;
  const VerticalSonorityToneAnalysis& t = a.harmonyTones.front();
  double h = 0;
  // Severe pairs with the melody within an octave; only the chord-tone branch charges for them.
  for (const auto& pair : a.pairAnalyses)
    if (pair.involvesMelody && pair.isSevere && pair.semitoneDistance <= 12) h += 1;
  const double g = t.gapFromMelody;
  const double i = t.intervalFromMelody;
  const bool out_of_scale = !a.melodyInScale;
  const double voice = t.voiceIndex;

  const Counterpoint1vBelowChordIdentity identity = analyze_counterpoint_1v_below_chord_identity(a);

  bool minor_restatement = false;
  // The key context must be known and not minor; an unknown context leaves the flag false.
  if (a.isMinorKeyContext && !*a.isMinorKeyContext && a.intendedChordRootPc && t.isBelowMelody && t.isChordTone &&
      a.melodyPitchClass == *a.intendedChordRootPc && g <= 8 && a.intendedChordQuality) {
    const std::string quality = lower(*a.intendedChordQuality);
    const double r = *a.intendedChordRootPc;
    // The voice must sit on the root, minor third or fifth: with root 9 these are 9, 0 and 4.
    minor_restatement = (quality == "minor" || quality == "minor7") &&
                        (t.pitchClass == r || t.pitchClass == reduce(r + 3) || t.pitchClass == reduce(r + 7));
  }

  // A flat -40 replaces all other scoring, so a voice at or above the melody carries this single
  // issue.
  if (!t.isBelowMelody) {
    v.raise("placement_violation", "error", voice);
    v.out.scoreAdjustment = -40;
    return v.out;
  }

  double s = 0;
  // Subtracts from s, so each branch must assign s before calling it; called earlier, its penalty
  // would be overwritten.
  const auto weak_identity_check = [&] {
    if (!identity.missingChordIdentitySupport) return;
    const bool wrong = identity.wrongChordImplication;
    // On a strong beat, a wrong implied root with a non-chord tone, an out-of-scale melody and a
    // gap of 10 costs 140 + 30 + 16 + 8 = 194.
    double q = wrong ? (strong ? 140 : 18) : (strong ? 90 : 10);
    if (!t.isChordTone) q += strong ? 30 : 4;
    if (out_of_scale) q += strong ? 16 : 4;
    if (g <= 12) q += strong ? 8 : 2;
    s -= q;
    v.raise("weak_chord_identity_below", strong || wrong ? "error" : "warning", voice);
  };

  if (t.isChordTone) {
    if (is_one_of(i, {3, 4, 8, 9})) {
      s = strong ? 6 : 3;
      // Here an out-of-scale melody raises the reward for a third or sixth, while in the penalty
      // sums it adds to the cost.
      if (out_of_scale) s += 4;
    } else if (i == 7) {
      s = strong ? 2 : 1;
    }
    if (h > 0) {
      // One severe pair at interval 11 and gap 11 on a strong beat, under an out-of-scale melody,
      // gives 0 - 18 - 6 = -24 before the identity check.
      s -= h * (strong ? 18 : 10);
      if (g <= 9) s -= 8;
      if (out_of_scale) s -= 6;
      v.raise("severe_melody_pair_below", if_strong(strong), voice);
    }
    if (minor_restatement) {
      s -= strong ? 32 : 12;
      v.raise("minor_restatement_below", if_strong(strong), voice);
    }
    weak_identity_check();
  } else if (t.isUnsupportedDissonance) {
    double p = strong ? 22 : 14;
    // A gap up to 9 costs 12 and raises its own issue; one above 9 and up to 12 costs 6 silently.
    // On a strong beat, gap 6 under an out-of-scale melody gives 22 + 12 + 6 = 40.
    if (g <= 9) {
      v.raise("close_unsupported_below", "error", voice);
      p += 12;
    } else if (g <= 12) {
      p += 6;
    }
    if (out_of_scale) p += 6;
    v.raise("unsupported_dissonance_against_melody", "error", voice);
    s = -p;
    // An unsupported tone can be charged twice: once above for the dissonance and again here for
    // leaving the planned chord unclear.
    weak_identity_check();
  } else if (is_one_of(i, {3, 4, 8, 9})) {
    // The mildest non-chord case: both issues stay warnings even on a strong beat, and a close one
    // there costs 4 + 4 = 8.
    double p = strong ? 4 : 2;
    if (g <= 9) {
      v.raise("close_unsupported_below", "warning", voice);
      p += 4;
    }
    if (out_of_scale) p += 2;
    v.raise("non_chord_imperfect_consonance_below", "warning", voice);
    s = -p;
    weak_identity_check();
  } else {
    double p = strong ? 10 : 4;
    if (g <= 9) {
      v.raise("close_unsupported_below", "warning", voice);
      p += 6;
    }
    if (out_of_scale) p += 4;
    v.raise("unsupported_non_tertian_below", "warning", voice);
    s = -p;
    weak_identity_check();
  }
  v.out.scoreAdjustment = s;
  return v.out;
}

// Unlike the one-voice scorer, this one does not stop at a misplaced voice: every rule that
// applies adds its penalty.
PresetVerticalSonorityEvaluation two_voices_above(const VerticalSonorityAnalysis& a, bool strong) {
  Verdict v;
  double s = 0;
  const auto& tones = a.harmonyTones;

  double k = 0;
  std::optional<double> first_misplaced;
  for (const auto& t : tones) {
    // Negated so that a unison with the melody counts as misplaced, and a NaN pitch does too.
    if (!(t.pitch > a.melodyPitch)) {
      k += 1;
      if (!first_misplaced) first_misplaced = t.voiceIndex;
    }
  }
  if (k > 0) {
    s -= 180 * k;
    // Two misplaced voices are reported as the pair, with -1; a single one is named by its own
    // index.
    v.raise("placement_violation", "error", k == 2 ? -1 : *first_misplaced);
  }
  const double u = a.unsupportedDissonantCount;
  if (u > 0) {
    s -= u * (strong ? 72 : 30);
    v.raise("unsupported_dissonance_against_melody", if_strong(strong), -1);
  }
  const bool any_chord_tone = std::any_of(tones.begin(), tones.end(), [](const auto& t) { return t.isChordTone; });
  if (!tones.empty() && !any_chord_tone) {
    s -= strong ? 120 : 48;
    v.raise("chordless_above_pair", if_strong(strong), -1);
  }
  if (tones.size() >= 2) {
    std::vector<double> pitches;
    pitches.reserve(tones.size());
    for (const auto& t : tones) pitches.push_back(t.pitch);
    // Sorting makes the distance non-negative whatever the voice order. With more than two tones,
    // only the lowest two are compared.
    tsr::stable_sort_by_key_nan_last(pitches, [](double p) { return p; });
    const double d = pitches[1] - pitches[0];
    if (d <= 8 && is_one_of(reduce(d), {1, 2, 10, 11})) {
      s -= strong ? 30 : 14;
      v.raise("second_like_above_pair", if_strong(strong), -1);
    }
  }
  double m = 0;
  for (const auto& pair : a.pairAnalyses)
    if (pair.harmonyOnly && pair.isSevere && pair.semitoneDistance <= 8) m += 1;
  if (m > 0) {
    s -= m * (strong ? 44 : 20);
    v.raise("severe_above_pair", if_strong(strong), -1);
  }
  // A strong-beat pair one semitone apart, flagged severe, with one unsupported tone and one chord
  // tone, scores -(72 + 30 + 44) = -146.
  v.out.scoreAdjustment = s;
  return v.out;
}

}  // namespace

PresetVerticalSonorityEvaluation evaluate_preset_vertical_sonority(const VerticalSonorityAnalysis& analysis,
                                                                   const PresetVerticalSonorityInput& input) {
  if (input.preset != "counterpoint") return {};
  // The check for harmony tones must stay, because the one-voice scorer reads the first tone
  // without looking. The two-voice scorer accepts an empty list.
  if (input.voices == 1 && input.placement == "below" && !analysis.harmonyTones.empty())
    return one_voice_below(analysis, input.isStrongBeat);
  if (input.voices == 2 && input.placement == "above") return two_voices_above(analysis, input.isStrongBeat);
  return {};
}

Counterpoint1vBelowChordIdentity analyze_counterpoint_1v_below_chord_identity(
    const VerticalSonorityAnalysis& analysis) {
  Counterpoint1vBelowChordIdentity out;
  // With no planned root there is nothing to miss or contradict, so both flags stay false.
  if (!analysis.intendedChordRootPc) return out;
  const double r = *analysis.intendedChordRootPc;
  const std::optional<double> identity = identity_tone(analysis);
  // Either the root or the identity tone is enough. When no identity tone can be resolved, the
  // root alone decides.
  const bool identity_missing = !contains(analysis.stackPitchClasses, r) &&
                                (!identity || !contains(analysis.stackPitchClasses, *identity));
  out.wrongChordImplication = analysis.recognizedChord &&
                              analysis.recognizedChord->confidence >= kConfidentImplication &&
                              analysis.recognizedChord->rootPitchClass != r;
  bool close_wrong_bass = false;
  if (out.wrongChordImplication && !analysis.harmonyTones.empty()) {
    const auto& t = analysis.harmonyTones.front();
    // A voice off the root and within 4 semitones under the melody, while another root is implied,
    // counts as missing support even if the stack holds the root or identity tone.
    close_wrong_bass = t.isBelowMelody && t.gapFromMelody <= 4 && t.pitchClass != r;
  }
  out.missingChordIdentitySupport = identity_missing || close_wrong_bass;
  return out;
}

// First gathers the facts about the tones, then tests them against stricter rules on strong beats
// than on weak ones. The facts are filled in whether or not anything is violated.
Counterpoint2vAboveGuideRailEvaluation evaluate_counterpoint_2v_above_guide_rail(
    const VerticalSonorityAnalysis& analysis, bool is_strong_beat) {
  Counterpoint2vAboveGuideRailEvaluation e;
  const auto& tones = analysis.harmonyTones;
  const std::optional<double> root = analysis.intendedChordRootPc;
  const std::optional<double> identity = identity_tone(analysis);

  e.melodyIsChordTone = contains(analysis.chordPitchClasses, analysis.melodyPitchClass);
  for (const auto& t : tones) {
    if (t.isChordTone) ++e.harmonyChordToneCount;
    if (t.isUnsupportedDissonance) ++e.unsupportedHarmonyToneCount;
    if (root && t.pitchClass == *root) e.hasRootSupport = true;
    if (identity && t.pitchClass == *identity) e.hasQualitySupport = true;
  }
  e.requiredSupportAnchorCount = root ? 1 : 0;
  // Each kind of support counts once however many tones give it, so the result is 0 to 2.
  e.harmonySupportAnchorCount = (e.hasRootSupport ? 1U : 0U) + (e.hasQualitySupport ? 1U : 0U);
  // Reported to the caller only; it raises no violation and so never sets hardBlock.
  e.alternateRootImplication = confident_other_root(analysis);

  // A missing root a semitone from the melody is excused below. The test, and its work count, is
  // reached only when the root is known and not sounding.
  const bool root_blocked = root && !e.hasRootSupport && blocked_against_melody(analysis.melodyPitch, *root);
  const std::size_t c = e.harmonyChordToneCount;
  const std::size_t u = e.unsupportedHarmonyToneCount;

  if (std::any_of(tones.begin(), tones.end(), [&](const auto& t) { return !(t.pitch > analysis.melodyPitch); }))
    e.violations.emplace_back("placement_violation");
  if (is_strong_beat) {
    if (u > 0) e.violations.emplace_back("unsupported_dissonance_against_melody");
    // Under a non-chord melody, every harmony tone must be a chord tone and the root must sound or
    // be blocked. With no planned root neither holds, so the violation is raised whatever the
    // tones.
    if (!e.melodyIsChordTone && (c < tones.size() || (!e.hasRootSupport && !root_blocked)))
      e.violations.emplace_back("melody_non_chord_requires_full_chord_support");
    if (c == 0) e.violations.emplace_back("chordless_above_pair");
    const auto& pairs = analysis.pairAnalyses;
    if (std::any_of(pairs.begin(), pairs.end(),
                    [](const auto& p) { return p.harmonyOnly && p.isSecondLike && p.semitoneDistance <= 8; }))
      e.violations.emplace_back("second_like_above_pair");
    if (std::any_of(pairs.begin(), pairs.end(),
                    [](const auto& p) { return p.harmonyOnly && p.isSevere && p.semitoneDistance <= 8; }))
      e.violations.emplace_back("severe_above_pair");
  } else {
    // Weak beats let a single chord tone excuse the rest; only a pair without one can be blocked
    // here.
    if (c == 0 && u > 0) e.violations.emplace_back("weak_beat_unsupported_without_anchor");
    if (c == 0 && !e.melodyIsChordTone) e.violations.emplace_back("weak_beat_melody_non_chord_chordless_pair");
  }
  // Derived from the finished list, so any new rule has to be added before this line.
  e.hardBlock = !e.violations.empty();
  return e;
}

}  // namespace harmony_core::engine::counterpoint_policy_evaluator
