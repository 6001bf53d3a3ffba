/*
 * Judges how well the harmony around each melody note keeps the promise of the chosen preset, and
 * turns the findings into a score. assess_sonorities gathers the notes sounding at each melody
 * onset, has the vertical analysis run on them, then uses the preset's family to pick which checks
 * run. The checks return nothing: they append issues to one shared vector, from which
 * preset_fit_score derives the score once they are done. detect_interval_inconsistencies is a
 * second pass over the finished assessments, because it compares onsets with each other, and it
 * rescores those it adds issues to. The text functions near the top only build the detail strings.
 */
#include "voicing/sonority_fit.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "tessiro/numeric.hpp"
#include "tessiro/panic.hpp"
#include "voicing/psychoacoustic_scoring.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::sonority_fit {

// ---- detail texts ----
//
// Every template of the assessment in one place; "{}" (and "{:.2}", two
// decimals) mark the inserted values, filled in order by `fill`.
namespace text {
constexpr std::string_view kHollowMissingThird = "planned chord's 3rd ({}) absent from stack {}";
// The "{:.2}" marker does no rounding by itself. `fill` replaces it like a plain "{}", so the
// caller has to pass text already cut to two decimals.
constexpr std::string_view kPlannedVsSounding =
    "planned root pc {} but the sounding pitch-class SET reads as {} (bass-blind set recognizer, confidence {:.2})";
constexpr std::string_view kLowRegisterMud = "{} muddy low-register pair(s)";
constexpr std::string_view kSeverePair = "{} severe non-chord-tone dissonant pair(s)";
constexpr std::string_view kColorDropped =
    "{}: the planned chord carried an extension/color tone but the voiced stack {} dropped it to a bare triad "
    "(broken promise)";
constexpr std::string_view kColorAbsent =
    "{}: no extension/color tone in the stack {} (plain triad \u2014 contract permits occasional plainness; counted "
    "for the corpus color rate)";
constexpr std::string_view kLabelNotRealized =
    "voicing contains neither the root nor 3rd of {} \u2014 the labeled chord isn't there (projects {})";
constexpr std::string_view kSixFour = "{} with the 5th in the bass (6/4) \u2014 unstable unless cadential/passing";
constexpr std::string_view kNctBassColor =
    "bass {} is a non-chord-tone of {} (recolors the chord; projection ambiguous, gap {})";
constexpr std::string_view kBassReroot =
    "bass {} is a non-chord-tone of {} and re-roots the sonority to {} (salience gap {} \u2014 the chord you HEAR "
    "\u2260 the chord planned)";
constexpr std::string_view kContainsThird = "power-chord preset voiced a 3rd/6th-class tone ({}) against melody {}";
constexpr std::string_view kNotPerfectClass = "interval-class {} is not a perfect class";
constexpr std::string_view kMissingFifth =
    "power-chord stack has no perfect-fifth voice (octave-only doubling) against melody {}: {}";
constexpr std::string_view kCompoundInterval = "interval {} exceeds an octave (compound substitution)";
constexpr std::string_view kRoleTable =
    "gaps {} do not honor the {}v {} interval role table for {} (melody {}, harmony {})";
constexpr std::string_view kTopologyViolation =
    "open-thirds frame requires a 3rd-class voice + an octave-class voice on OPPOSITE sides; got {} against {}";
constexpr std::string_view kTertianFallback = "quartal preset voiced a purely tertian stack (adjacent intervals {})";
constexpr std::string_view kUnsupportedDissonance = "{} unsupported dissonance(s) against the melody";
constexpr std::string_view kPedalPitchChange = "pedal moved {} \u2192 {} (fine at formal pivots; frequent = walking)";
constexpr std::string_view kLowGrind = "low unsupported grind under the pedal";
constexpr std::string_view kIntervalInconsistency =
    "this onset's intervals {} differ from the song's dominant pattern {} for melody pitch {}";
}  // namespace text

// One pass from left to right. Inserted values go straight to the output and are not scanned
// again, so a brace inside a chord symbol cannot be taken for a marker. Anything between the
// braces is dropped unread. Surplus values are ignored.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      // Once the values run out, or if no closing brace follows, the brace is copied as an
      // ordinary character and the marker stays visible in the text.
      if (close != std::string_view::npos && value != values.end()) {
        out += *value++;
        i = close + 1;
        continue;
      }
    }
    out += pattern[i++];
  }
  return out;
}

namespace {

std::string to_chars_text(double x, std::chars_format format) {
  // Fixed notation can get long: the largest finite double has 309 digits before the point, and
  // the tiniest ones need over 320 characters of leading zeros and digits. 400 leaves room for
  // both, plus a sign.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, format);
  if (res.ec != std::errc()) tsr::panic("a number fits its text buffer");
  return std::string(buf, res.ptr);
}

std::string non_finite_text(double x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "inf" : "-inf";
}

}  // namespace

// Shortest fixed text that reads back as the same double, so 7 gives "7" and 7.5 gives "7.5".
// Nothing is rounded here, and a negative zero would print as "-0".
std::string number_text(double x) {
  if (!std::isfinite(x)) return non_finite_text(x);
  return to_chars_text(x, std::chars_format::fixed);
}

// Whole numbers keep a ".0" here, unlike in number_text: 7 gives "7.0". Very large and very small
// magnitudes switch to scientific form, so 1e16 gives "1e+16" with no ".0" added.
std::string list_element_text(double x) {
  if (!std::isfinite(x)) return non_finite_text(x);
  const double a = std::fabs(x);
  // Zero is tested apart because it also lies below 1e-4; it should print as "0.0" and not in
  // scientific form.
  if (a >= 1e16 || (a != 0 && a < 1e-4)) return to_chars_text(x, std::chars_format::scientific);
  std::string t = to_chars_text(x, std::chars_format::fixed);
  if (t.find('.') == std::string::npos) t += ".0";
  return t;
}

// Pads as well as rounds: 0.8 gives "0.80".
std::string two_decimals_text(double x) {
  if (!std::isfinite(x)) return non_finite_text(x);
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  if (res.ec != std::errc()) tsr::panic("a number fits its text buffer");
  return std::string(buf, res.ptr);
}

namespace {

// The element function decides the number style, so both public list functions share the brackets
// and separators. An empty list gives "[]".
std::string list_text(std::span<const double> values, std::string (*element)(double)) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += element(values[i]);
  }
  return out + "]";
}

}  // namespace

std::string float_list_text(std::span<const double> values) { return list_text(values, &list_element_text); }
// "Integer" describes the look, [3, -4] against [3.0, -4.0]. The values are not rounded here, so
// callers pass gaps they have already rounded.
std::string integer_list_text(std::span<const double> values) { return list_text(values, &number_text); }

// ---- shared helpers ----

namespace {

// Folds a pitch or a difference into 0 up to but not including 12. The added 12 lifts a negative
// remainder before the second pass folds it, so -1 gives 11 and 60 gives 0. Fractions survive,
// which is why many callers round first.
double pc(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }
// Nearest integer, halves away from zero.
double nearest(double x) { return std::round(x); }

// Exact comparison with no tolerance: 3.999 does not match 4, and NaN matches nothing.
bool is_one_of(double value, std::initializer_list<double> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}
bool contains(std::span<const double> list, double value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Distance the shorter way round the octave, from 0 to 6. For 11 and 0, d is 11 and the result is
// 1, so B and C count as neighbours.
double folded_distance(double a, double b) {
  const double d = pc(a - b);
  return std::min(d, 12.0 - d);
}

constexpr std::array<std::string_view, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};

std::string note_name(double pitch_class) {
  // The range test is written as a negation so that NaN fails it too. Only whole values from 0 to
  // 11 reach the cast to an index.
  if (!(pitch_class >= 0 && pitch_class < 12) || std::trunc(pitch_class) != pitch_class) return "undefined";
  return std::string(kNoteNames[static_cast<std::size_t>(pitch_class)]);
}

}  // namespace

// Depends on nothing but the issue list, so it must be called again whenever an issue is added
// later. One error and one warning give 1 - 0.55 = 0.45; three errors give a penalty of 1.2, and
// the result stops at 0. A severity other than "error" or "warning" is charged as the lightest
// kind.
double preset_fit_score(const std::vector<SonorityFitIssue>& issues) {
  double penalty = 0;
  for (const SonorityFitIssue& issue : issues) {
    if (issue.severity == "error") penalty += 0.4;
    else if (issue.severity == "warning") penalty += 0.15;
    else penalty += 0.05;
  }
  const double score = 1 - penalty;
  return score > 0 ? score : 0;
}

// Preset names are matched exactly. A name not listed here, including a misspelt one, gets the
// tertian checks.
SonorityFamily resolve_sonority_family(std::string_view preset) {
  if (preset == "open-harmony-3rds" || preset == "simple-harmony-3rds" || preset == "simple-harmony-6ths" ||
      preset == "simple-harmony-octaves-fifths")
    return SonorityFamily::IntervalFamily;
  if (preset == "add-richness") return SonorityFamily::AddRichnessFamily;
  if (preset == "gospel-voicings") return SonorityFamily::GospelFamily;
  if (preset == "quartal-voicings") return SonorityFamily::QuartalFamily;
  if (preset == "counterpoint") return SonorityFamily::CounterpointFamily;
  if (preset == "pedal-bass") return SonorityFamily::PedalBassFamily;
  return SonorityFamily::TertianFamily;
}

// The severity is free text at this point, but preset_fit_score compares it with "error" and
// "warning", so the spelling affects the score.
void push_issue(std::vector<SonorityFitIssue>& issues, std::string_view code, std::string_view severity,
                std::string_view detail) {
  issues.push_back(SonorityFitIssue{std::string(code), std::string(severity), std::string(detail)});
}

// Both contracts go through the same test in check_color_identity; they differ in the issue codes
// and the label that end up in the report.
const ColorContract kAddRichnessContract{"no_color_added", "extension_dropped", "Add Color"};
const ColorContract kGospelContract{"not_soulful", "warmth_extension_dropped", "Soulful"};

// ---- tertian checks ----

void check_chord_support(const VerticalSonorityAnalysis& analysis, bool has_planned_root,
                         const std::optional<std::vector<double>>& planned_pitch_classes, std::size_t harmony_count,
                         std::vector<SonorityFitIssue>& issues, double planned_root) {
  // The findings below are separate except for one link: a reported missing third turns off the
  // root mismatch check, so that one gap is not reported twice.
  const std::span<const double> stack(analysis.stackPitchClasses);
  bool missing_third = false;
  if (has_planned_root && planned_pitch_classes && harmony_count >= 2) {
    // A planned chord may hold both a minor and a major third above its root. One of them sounding
    // is enough, and one of them being excused is enough as well.
    std::vector<double> thirds;
    for (double p : *planned_pitch_classes)
      if (is_one_of(pc(p - planned_root), {3, 4})) thirds.push_back(p);
    const bool sounding = std::any_of(thirds.begin(), thirds.end(), [&](double t) { return contains(stack, t); });
    // A third one semitone away from the melody may be left out, as it would clash. With C major
    // planned and F in the melody, E (4) is at distance 1 from F (5), so its absence is not
    // reported.
    const bool excused = std::any_of(thirds.begin(), thirds.end(),
                                     [&](double t) { return folded_distance(t, analysis.melodyPitchClass) == 1; });
    if (!thirds.empty() && !sounding && !excused) {
      push_issue(issues, "hollow_missing_third", "warning",
                 fill(text::kHollowMissingThird, {float_list_text(thirds), float_list_text(stack)}));
      missing_third = true;
    }
  }

  if (has_planned_root && !missing_third && analysis.recognizedChord) {
    const vsm::RecognizedChord& chord = *analysis.recognizedChord;
    if (chord.confidence >= 0.8 && chord.rootPitchClass != pc(planned_root)) {
      // A different recognized root counts only if some planned tone is missing from the stack.
      // Take A C E G planned on A but recognized as a chord on C: all four tones sound, so the
      // other reading is just another name and is not reported. Without planned tones there is
      // nothing to compare, and the mismatch stands.
      bool report = true;
      if (planned_pitch_classes) {
        report = std::any_of(planned_pitch_classes->begin(), planned_pitch_classes->end(), [&](double p) {
          const double want = pc(p);
          return std::none_of(stack.begin(), stack.end(), [&](double s) { return std::fabs(s - want) < 1e-6; });
        });
      }
      if (report)
        push_issue(issues, "planned_vs_sounding_mismatch", "warning",
                   fill(text::kPlannedVsSounding,
                        {number_text(planned_root), chord.symbol, two_decimals_text(chord.confidence)}));
    }
  }

  if (analysis.lowRegisterMudPairCount > 0)
    push_issue(issues, "low_register_mud", "warning",
               fill(text::kLowRegisterMud, {number_text(analysis.lowRegisterMudPairCount)}));

  // The melody is left out on purpose of the count: its clashes do not make a harmony tone wrong.
  // Other tones count as non-chord tones when they match none of the analysis's chord pitch
  // classes within 1e-6. If that list is empty, every harmony tone qualifies.
  const auto harmony_non_chord_tone = [&](vsm::SonorityRole role, double pitch) {
    if (role == vsm::SonorityRole::Melody) return false;
    const double p = pc(pitch);
    return std::all_of(analysis.chordPitchClasses.begin(), analysis.chordPitchClasses.end(),
                       [&](double c) { return !(std::fabs(p - c) < 1e-6); });
  };
  double severe = 0;
  // Severe pairs made of chord tones alone, such as a root and its own major seventh, are passed
  // over. A pair counts once even if both its tones are foreign, and all counted pairs share a
  // single error, so the penalty does not grow with their number.
  for (const vsm::VerticalSonorityPairAnalysis& pair : analysis.pairAnalyses) {
    if (!pair.isSevere) continue;
    if (harmony_non_chord_tone(pair.lowerRole, pair.lowerPitch) ||
        harmony_non_chord_tone(pair.upperRole, pair.upperPitch))
      severe += 1;
  }
  if (severe > 0) push_issue(issues, "severe_pair", "error", fill(text::kSeverePair, {number_text(severe)}));
}

namespace {

// Color means a second, fourth, sixth or either seventh above the root, in semitones 2, 5, 9, 10
// and 11. Thirds, the fifth and its altered forms at 6 and 8 do not count, nor does a semitone
// above the root.
bool is_color_interval(double value, double root_pc) {
  return is_one_of(nearest(pc(value - root_pc)), {2, 5, 9, 10, 11});
}

}  // namespace

void check_color_identity(const VerticalSonorityAnalysis& analysis, bool has_planned_root,
                          const std::optional<std::vector<double>>& planned_pitch_classes, std::size_t harmony_count,
                          const ColorContract& contract, double planned_root, std::vector<SonorityFitIssue>& issues) {
  // Without a root there is nothing to measure color against, and without harmony there is no
  // voicing to blame.
  if (!has_planned_root || harmony_count == 0) return;
  const double r = pc(planned_root);
  const std::vector<double>& stack = analysis.stackPitchClasses;
  // Any color tone in the stack settles the matter, even one the planned chord did not ask for.
  if (std::any_of(stack.begin(), stack.end(), [&](double v) { return is_color_interval(v, r); })) return;
  if (planned_pitch_classes) {
    for (double p : *planned_pitch_classes) {
      const double planned = pc(p);
      // A planned color tone a semitone from the melody is excused. With C E G B planned on C and
      // C in the melody, B (11) is at distance 1 from 0, so the result is the mild "info" below
      // instead of a warning. The first color tone that is not excused decides, and only one issue
      // is pushed.
      if (is_color_interval(planned, r) && folded_distance(planned, analysis.melodyPitchClass) != 1) {
        push_issue(issues, contract.warning_code, "warning",
                   fill(text::kColorDropped, {std::string(contract.label), float_list_text(stack)}));
        return;
      }
    }
  }
  push_issue(issues, contract.info_code, "info",
             fill(text::kColorAbsent, {std::string(contract.label), float_list_text(stack)}));
}

namespace {

// Support that a tone gives to a candidate root, by its interval above that root: the root itself
// most, then fifth, major third, minor seventh and second. Other intervals, the minor third among
// them, add nothing.
double salience_weight(double interval) {
  if (interval == 0) return 10;
  if (interval == 2) return 1;
  if (interval == 4) return 3;
  if (interval == 7) return 5;
  if (interval == 10) return 2;
  return 0;
}

// Holds views and references to the caller's data, so it must not outlive the call it is built
// for.
struct BassContext {
  std::span<const double> harmony;  // ascending
  double melody_pitch;
  double planned_root;
  const std::optional<std::string>& quality;
  const std::optional<std::vector<double>>& planned_pitch_classes;
  std::span<const double> scale_pitch_classes;
  std::string_view preset;
};

// What the bass does to the chord the listener hears.
void check_bass(const BassContext& c, std::vector<SonorityFitIssue>& issues) {
  // The bass is the lowest sounding pitch, so a melody running below the harmony becomes the bass.
  double bass = c.melody_pitch;
  for (double h : c.harmony) bass = std::min(bass, h);
  const double bass_pc = pc(nearest(bass));
  const double root_pc = pc(nearest(c.planned_root));
  const bool minor = c.quality && *c.quality == "minor";
  const bool diminished = c.quality && *c.quality == "diminished";
  const bool augmented = c.quality && *c.quality == "augmented";
  const std::string label = note_name(root_pc) + (minor ? "m" : diminished ? "\u00b0" : "");
  // Qualities other than these three, or none at all, use a major third and a perfect fifth. For A
  // minor (root 9) the third is 0 and the fifth is 4.
  const double third = pc(root_pc + (minor || diminished ? 3 : 4));
  const double fifth = pc(root_pc + (diminished ? 6 : augmented ? 8 : 7));

  std::vector<double> sounding;
  // Each pitch class is kept once, so doubling a tone in another octave does not strengthen any
  // candidate root.
  const auto add_sounding = [&](double p) {
    const double v = pc(nearest(p));
    if (!contains(sounding, v)) sounding.push_back(v);
  };
  for (double h : c.harmony) add_sounding(h);
  add_sounding(c.melody_pitch);
  std::vector<double> scale;
  for (double s : c.scale_pitch_classes) scale.push_back(pc(nearest(s)));

  // Each of the 12 pitch classes is tried as root. Say C is planned, A C E G sounds with A lowest,
  // and the scale is C major. A gets 10 for itself, 5 for E and 2 for G, plus 10 as bass and 2 as
  // scale tone, so 29. C gets 10 + 3 + 5 + 2 = 20. A wins with a gap of 9.
  std::array<double, 12> salience{};
  for (std::size_t i = 0; i < 12; ++i) {
    const double candidate = static_cast<double>(i);
    double s = 0;
    for (double p : sounding) s += salience_weight(pc(p - candidate));
    if (candidate == bass_pc) s += 10;
    if (contains(scale, candidate)) s += 2;
    salience[i] = s;
  }
  // The strict comparison lets the lower pitch class win a tie. A tie also makes the gap 0, which
  // the last test below treats as ambiguous.
  std::size_t best = 0;
  for (std::size_t i = 1; i < 12; ++i)
    if (salience[i] > salience[best]) best = i;
  double runner_up = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < 12; ++i)
    if (i != best) runner_up = std::max(runner_up, salience[i]);
  const double salient_root = static_cast<double>(best);
  const double gap = salience[best] - runner_up;

  // Has to come first: if neither root nor third sounds, asking what the bass does to the planned
  // chord makes no sense. A fifth alone does not save the label.
  if (!contains(sounding, root_pc) && !contains(sounding, third)) {
    push_issue(issues, "label_not_realized", "warning",
               fill(text::kLabelNotRealized, {label, note_name(salient_root)}));
    return;
  }
  bool chord_tone = bass_pc == root_pc || bass_pc == third || bass_pc == fifth;
  // Planned tones beyond the triad count as chord tones too, so a planned seventh in the bass is
  // not reported as foreign.
  if (!chord_tone && c.planned_pitch_classes) {
    for (double p : *c.planned_pitch_classes)
      if (pc(nearest(p)) == bass_pc) chord_tone = true;
  }
  if (chord_tone) {
    // Covers the diminished, perfect and augmented fifth. Other chord tones in the bass, such as
    // the third, pass without an issue.
    if (is_one_of(pc(bass_pc - root_pc), {6, 7, 8}))
      push_issue(issues, "six_four", "info", fill(text::kSixFour, {label}));
    return;
  }
  // A foreign bass only recolors the chord if the planned root still wins or the lead is under 3.
  // In the example above, A wins over the planned C by 9, so the chord is reported as re-rooted.
  // The recoloring is a warning for gospel and a mere note for other presets.
  if (salient_root == root_pc || gap < 3) {
    push_issue(issues, "nct_bass_color", c.preset == "gospel-voicings" ? "warning" : "info",
               fill(text::kNctBassColor, {note_name(bass_pc), label, number_text(gap)}));
  } else {
    push_issue(issues, "bass_reroot", "warning",
               fill(text::kBassReroot, {note_name(bass_pc), label, note_name(salient_root), number_text(gap)}));
  }
}

// ---- interval, quartal, counterpoint and pedal checks ----

// Signed interval class of a rounded gap: sign(d) * (|d| mod 12), 0 for 0.
double signed_class(double d) {
  // A gap of -15 becomes -3 and 16 becomes 4, so wide voicings can be tested against the same
  // small sets while the side of the melody is kept.
  if (d == 0) return 0;
  return std::copysign(jsmath::js_rem12(std::fabs(d)), d);
}

// Decides only whether a wide gap earns the compound_interval note. Whether the voicing passes is
// settled by role_table_satisfied, which has its own sets.
std::vector<double> allowed_compound_classes(std::string_view preset, double voice_count) {
  if (preset == "simple-harmony-3rds")
    return voice_count <= 1 ? std::vector<double>{3, 4} : std::vector<double>{3, 4, 5, 7, 8, 9};
  return voice_count <= 1 ? std::vector<double>{8, 9} : std::vector<double>{3, 4, 5, 8, 9};
}

// One gap: a third or a fifth/sixth class; two or more: of the first two, one
// third class and one of 7, 8, 9 (sign +1 above, -1 below).
bool thirds_pair_rule(std::span<const double> gaps, double sign) {
  const auto is = [&](double g, std::initializer_list<double> set) {
    return std::any_of(set.begin(), set.end(), [&](double s) { return g == sign * s; });
  };
  // Needs at least one gap; check_interval_family ensures that by returning early on empty
  // harmony. With sign +1, gaps 4 and 7 pass in either order, while 4 and 3 fail because neither
  // is a fifth or sixth class. Gaps after the second are not looked at.
  if (gaps.size() == 1) return is(gaps[0], {3, 4, 7, 8, 9});
  const double a = gaps[0];
  const double b = gaps[1];
  return (is(a, {3, 4}) && is(b, {7, 8, 9})) || (is(b, {3, 4}) && is(a, {7, 8, 9}));
}

// Takes signed classes from signed_class, positive above the melody and negative below. A
// placement that is neither "above" nor "below" is treated as voices on both sides.
bool role_table_satisfied(std::string_view preset, std::string_view placement, double voice_count,
                          std::span<const double> gaps) {
  const bool above = placement == "above";
  const bool below = placement == "below";
  const auto only = [&](std::initializer_list<double> set) { return gaps.size() == 1 && is_one_of(gaps[0], set); };
  if (preset == "simple-harmony-3rds") {
    if (above && voice_count <= 1) return only({3, 4});
    if (below && voice_count <= 1) return only({-3, -4});
    if (above) return thirds_pair_rule(gaps, 1);
    if (below) return thirds_pair_rule(gaps, -1);
    // One voice on each side, each a third or a fourth from the melody: 4 and -3 pass, 4 and 3
    // fail with two positives. The ok flags hold the last gap seen on their side, which is enough
    // because both counts must be exactly 1. A class of 0 belongs to neither side.
    std::size_t positive = 0;
    std::size_t negative = 0;
    bool positive_ok = false;
    bool negative_ok = false;
    for (double g : gaps) {
      if (g > 0) {
        ++positive;
        positive_ok = is_one_of(g, {3, 4, 5});
      } else if (g < 0) {
        ++negative;
        negative_ok = is_one_of(g, {-3, -4, -5});
      }
    }
    return positive == 1 && negative == 1 && positive_ok && negative_ok;
  }
  // "simple-harmony-6ths"
  if (above && voice_count <= 1) return only({8, 9});
  if (below && voice_count <= 1) return only({-8, -9});
  // With several voices, at least one must be a sixth on the required side and the rest may be
  // thirds, fourths or sixths. Above the melody, 9 and 4 pass; 3 and 4 fail for lack of a sixth,
  // and 9 and 7 fail because a fifth is not allowed.
  const bool all_allowed =
      std::all_of(gaps.begin(), gaps.end(), [](double g) { return is_one_of(std::fabs(g), {3, 4, 5, 8, 9}); });
  const auto some = [&](std::initializer_list<double> set) {
    return std::any_of(gaps.begin(), gaps.end(), [&](double g) { return is_one_of(g, set); });
  };
  if (above) return some({8, 9}) && all_allowed;
  if (below) return some({-8, -9}) && all_allowed;
  return some({8, 9, -8, -9}) && all_allowed;
}

// Views of one onset's data, valid during a single pass of the loop in assess_sonorities.
struct OnsetContext {
  std::span<const double> harmony;  // ascending
  double melody_pitch;
  std::string_view preset;
  std::string_view placement;
  double voice_count;
  const VerticalSonorityAnalysis& analysis;
  const SonorityAssessment* previous;  // the previous melody note's assessment, if any
};

void check_octaves_fifths(const OnsetContext& c, std::vector<SonorityFitIssue>& issues) {
  const double m = c.melody_pitch;
  bool has_fifth = false;
  for (double h : c.harmony) {
    // The direction is dropped, so a voice may lie on either side of the melody. With melody 72
    // and harmony 67 the class is 5, a fourth below, and it counts as a fifth voice because it is
    // the same pitch class pair inverted.
    const double cls = jsmath::js_rem12(nearest(std::fabs(m - h)));
    if (is_one_of(cls, {3, 4, 8, 9})) {
      push_issue(issues, "contains_third", "error", fill(text::kContainsThird, {number_text(h), number_text(m)}));
    } else if (is_one_of(cls, {0, 5, 7})) {
      if (cls != 0) has_fifth = true;
    } else {
      push_issue(issues, "wrong_interval", "error", fill(text::kNotPerfectClass, {number_text(cls)}));
    }
  }
  // A lone voice may simply double the octave; from two voices on, one has to supply the fifth.
  if (!has_fifth && c.harmony.size() > 1)
    push_issue(issues, "missing_fifth", "error",
               fill(text::kMissingFifth, {number_text(m), float_list_text(c.harmony)}));
}

void check_thirds_sixths(const OnsetContext& c, std::vector<SonorityFitIssue>& issues) {
  const double m = c.melody_pitch;
  // The margin of 1e-6 makes a unison count as being on neither side. If some voice is not on the
  // side the placement names, the check ends with no issue, as the role table assumes that side.
  const auto not_above = [&](double h) { return !(h - m > 1e-6); };
  const auto not_below = [&](double h) { return !(m - h > 1e-6); };
  if (c.placement == "above" && std::any_of(c.harmony.begin(), c.harmony.end(), not_above)) return;
  if (c.placement == "below" && std::any_of(c.harmony.begin(), c.harmony.end(), not_below)) return;
  const std::vector<double> allowed = allowed_compound_classes(c.preset, c.voice_count);
  std::vector<double> gaps;
  for (double h : c.harmony) {
    const double d = nearest(h - m);
    const double g = signed_class(d);
    gaps.push_back(g);
    // Starts at 13, so a plain octave is not called compound. Harmony 76 over melody 60 gives d =
    // 16 and class 4: the note is pushed, and the role table still accepts it as a third.
    if (std::fabs(d) >= 13 && contains(allowed, std::fabs(g)))
      push_issue(issues, "compound_interval", "info",
                 fill(text::kCompoundInterval, {number_text(std::fabs(m - h))}));
  }
  if (!role_table_satisfied(c.preset, c.placement, c.voice_count, gaps))
    push_issue(issues, "wrong_interval", "error",
               fill(text::kRoleTable, {integer_list_text(gaps), number_text(c.voice_count), std::string(c.placement),
                                       std::string(c.preset), number_text(m), float_list_text(c.harmony)}));
}

void check_open_thirds(const OnsetContext& c, std::vector<SonorityFitIssue>& issues) {
  const double m = c.melody_pitch;
  std::vector<double> thirds;
  std::vector<double> octaves;
  for (double h : c.harmony) {
    const double d = nearest(h - m);
    // 8 and 9 cover thirds below the melody, since -4 folds to 8 and -3 to 9. Sixths above fold to
    // the same classes and are accepted too.
    if (is_one_of(pc(d), {3, 4, 8, 9})) thirds.push_back(d);
    if (d != 0 && is_one_of(std::fabs(d), {12, 24, 36})) octaves.push_back(d);
  }
  // Needs one third and one octave on opposite sides. With melody 72 and harmony 60 and 76, the
  // gaps -12 and 4 form the frame; with 76 and 84 both lie above, so they do not.
  bool frame = false;
  for (double t : thirds)
    for (double o : octaves)
      if ((t > 0 && o < 0) || (t < 0 && o > 0)) frame = true;
  if (!frame && c.harmony.size() > 1)
    push_issue(issues, "topology_violation", "error",
               fill(text::kTopologyViolation, {float_list_text(c.harmony), number_text(m)}));
}

void check_interval_family(const OnsetContext& c, std::vector<SonorityFitIssue>& issues) {
  if (c.harmony.empty()) return;
  if (c.preset == "simple-harmony-octaves-fifths") check_octaves_fifths(c, issues);
  else if (c.preset == "simple-harmony-3rds" || c.preset == "simple-harmony-6ths") check_thirds_sixths(c, issues);
  else if (c.preset == "open-harmony-3rds") check_open_thirds(c, issues);
}

void check_quartal(const OnsetContext& c, std::vector<SonorityFitIssue>& issues) {
  // Two voices give only one interval, too little to call the stack tertian or quartal.
  if (c.harmony.size() < 3) return;
  std::vector<double> adjacent;
  // Relies on the harmony being sorted. The melody is not part of the stack measured here.
  for (std::size_t i = 1; i < c.harmony.size(); ++i) adjacent.push_back(std::fabs(c.harmony[i] - c.harmony[i - 1]));
  // One interval that is not a third clears the stack: 60, 64, 67 gives 4 and 3 and is reported,
  // while 60, 65, 70 gives 5 and 5 and is not. Thirds widened by an octave still count as thirds.
  const bool tertian = std::all_of(adjacent.begin(), adjacent.end(),
                                   [](double a) { return is_one_of(jsmath::js_rem12(nearest(a)), {3, 4}); });
  if (tertian)
    push_issue(issues, "tertian_fallback", "warning", fill(text::kTertianFallback, {float_list_text(adjacent)}));
}

void check_counterpoint(const OnsetContext& c, std::vector<SonorityFitIssue>& issues) {
  const VerticalSonorityAnalysis& a = c.analysis;
  double count = 0;
  for (const vsm::VerticalSonorityToneAnalysis& tone : a.harmonyTones) {
    const double cls = jsmath::js_rem12(nearest(std::fabs(tone.pitch - a.melodyPitch)));
    // Both conditions must hold: a chord tone may clash with the melody, and a non-chord tone may
    // sit at a consonant distance. All hits share one warning.
    if (!tone.isChordTone && is_one_of(cls, {1, 2, 6, 10, 11})) count += 1;
  }
  if (count > 0)
    push_issue(issues, "unsupported_dissonance", "warning",
               fill(text::kUnsupportedDissonance, {number_text(count)}));
}

void check_pedal(const OnsetContext& c, std::vector<SonorityFitIssue>& issues) {
  // The front element is the lowest voice, because harmony is sorted before it is stored. Only the
  // directly preceding onset is compared, so after one without harmony no change is reported.
  if (c.previous != nullptr && !c.previous->harmonyPitches.empty() && !c.harmony.empty()) {
    const double p = c.previous->harmonyPitches.front();
    const double now = c.harmony.front();
    // Compares pitch classes, so a pedal leaping from 36 to 48 has not moved, while 36 to 38 is
    // reported.
    if (std::fabs(pc(p) - pc(now)) > 1e-6)
      push_issue(issues, "pedal_pitch_change", "info",
                 fill(text::kPedalPitchChange, {number_text(p), number_text(now)}));
  }
  if (c.analysis.lowRegisterMudPairCount > 0) push_issue(issues, "low_grind", "warning", text::kLowGrind);
}

template <class T>
std::optional<T> at_position(const std::optional<std::vector<T>>& list, std::size_t i) {
  // A missing list or one shorter than the melody means "not planned" for that onset, and the
  // checks that need the value skip themselves.
  if (!list || list->size() <= i) return std::nullopt;
  return (*list)[i];
}

}  // namespace

// Gives one assessment per melody note, in the same order, even where no harmony sounds. The chord
// lists are matched to the melody by index and not by time.
std::vector<SonorityAssessment> assess_sonorities(const std::vector<Note>& melody_notes,
                                                  const std::vector<OutputHarmonyVoice>& harmony_voices,
                                                  const std::vector<double>& scale_pitch_classes,
                                                  std::string_view preset, std::string_view placement,
                                                  const std::optional<std::vector<double>>& chord_roots,
                                                  const std::optional<std::vector<std::string>>& chord_qualities,
                                                  const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
                                                  double /*tonic*/, double voice_count, bool is_minor) {
  const SonorityFamily family = resolve_sonority_family(preset);
  // Zero or a negative count becomes 1, so the role table sees at least one voice; 2.5 becomes 3.
  const double rounded_voices =
      std::max(1.0, static_cast<double>(tsr::saturating_cast<std::int64_t>(std::round(voice_count))));

  std::vector<SonorityAssessment> out;
  out.reserve(melody_notes.size());
  for (std::size_t i = 0; i < melody_notes.size(); ++i) {
    const Note& melody = melody_notes[i];
    const double t = melody.start;
    const double m = melody.pitch;

    std::vector<double> harmony;
    // A note sounds from its start up to, but not including, its end, with both limits moved 1e-6
    // earlier to absorb rounding. A note at 2 lasting 1 counts at onset 2 but not at onset 3.
    // Overlapping notes within one voice are all taken, so the harmony size is a count of notes,
    // not of voices.
    for (const OutputHarmonyVoice& voice : harmony_voices)
      for (const Note& note : voice.notes)
        if (note.start - 1e-6 <= t && t < note.start + note.duration - 1e-6) harmony.push_back(note.pitch);
    // NaN has no place in an ordering, and sorting with it would be undefined behaviour, so it is
    // stopped before the sort.
    if (std::any_of(harmony.begin(), harmony.end(), [](double p) { return std::isnan(p); }))
      tsr::panic("finite pitches");
    // The quartal check reads neighbours and the pedal check reads the first element, so both
    // depend on ascending order.
    std::stable_sort(harmony.begin(), harmony.end());

    const std::optional<double> root = at_position(chord_roots, i);
    const std::optional<std::string> quality = at_position(chord_qualities, i);
    const std::optional<std::vector<double>> planned = at_position(chord_pitch_classes, i);

    vsm::VerticalSonorityInput input;
    input.melodyPitch = m;
    input.harmonyPitches = harmony;
    input.scalePitchClasses = scale_pitch_classes;
    input.isMinorKeyContext = is_minor;
    input.chordPitchClasses = planned;
    input.chordRoot = root;
    input.chordQuality = quality;
    const VerticalSonorityAnalysis analysis = vsm::analyze_vertical_sonority(input);

    std::vector<SonorityFitIssue> issues;
    // The previous pointer refers to an element of `out`. It stays valid because `out` grows only
    // at the end of the pass, after all checks have run.
    const OnsetContext onset{harmony, m, preset, placement, rounded_voices, analysis,
                             out.empty() ? nullptr : &out.back()};
    // The 0 standing in for a missing root is not used as a real C: the first two checks also
    // receive the has-root flag. The bass check is skipped without a root or with fewer than three
    // harmony notes.
    const auto run_tertian = [&](const ColorContract* contract) {
      check_chord_support(analysis, root.has_value(), planned, harmony.size(), issues, root.value_or(0));
      if (contract != nullptr)
        check_color_identity(analysis, root.has_value(), planned, harmony.size(), *contract, root.value_or(0), issues);
      if (root && harmony.size() >= 3)
        check_bass(BassContext{harmony, m, *root, quality, planned, scale_pitch_classes, preset}, issues);
    };
    switch (family) {
      case SonorityFamily::TertianFamily: run_tertian(nullptr); break;
      case SonorityFamily::AddRichnessFamily: run_tertian(&kAddRichnessContract); break;
      case SonorityFamily::GospelFamily: run_tertian(&kGospelContract); break;
      case SonorityFamily::IntervalFamily: check_interval_family(onset, issues); break;
      case SonorityFamily::QuartalFamily: check_quartal(onset, issues); break;
      case SonorityFamily::CounterpointFamily: check_counterpoint(onset, issues); break;
      case SonorityFamily::PedalBassFamily: check_pedal(onset, issues); break;
    }

    // Sums the penalty over every pair, melody included: three harmony notes make 4 pitches and 6
    // pairs. The sum is stored for the report and does not enter the preset fit score. The copy
    // must be made before `harmony` is moved away below.
    std::vector<double> stack = harmony;
    stack.push_back(m);
    double roughness = 0;
    for (std::size_t a = 0; a < stack.size(); ++a)
      for (std::size_t b = a + 1; b < stack.size(); ++b)
        roughness += psychoacoustic_scoring::psychoacoustic_penalty(stack[a], stack[b]);

    SonorityAssessment assessment;
    assessment.onsetIndex = static_cast<double>(i);
    assessment.position = t;
    assessment.melodyPitch = m;
    assessment.harmonyPitches = std::move(harmony);
    assessment.plannedChordRoot = root;
    assessment.plannedChordQuality = quality;
    assessment.plannedChordPitchClasses = planned;
    if (analysis.recognizedChord) {
      assessment.recognizedChordSymbol = analysis.recognizedChord->symbol;
      assessment.recognizedChordConfidence = analysis.recognizedChord->confidence;
    }
    // The score must be taken before the next line moves the issues out.
    assessment.presetFitScore = preset_fit_score(issues);
    assessment.issues = std::move(issues);
    assessment.severePairCount = analysis.severePairCount;
    assessment.lowRegisterMudPairCount = analysis.lowRegisterMudPairCount;
    assessment.roughnessScore = roughness;
    out.push_back(std::move(assessment));
  }
  return out;
}

// ---- song-level interval consistency ----

void detect_interval_inconsistencies(std::string_view preset, std::vector<SonorityAssessment>& assessments) {
  if (resolve_sonority_family(preset) != SonorityFamily::IntervalFamily) return;
  // Groups by the rounded melody pitch, members in onset order. A key that is
  // not a number cannot be ordered and joins no group.
  std::map<double, std::vector<std::size_t>> groups;
  // Onsets without harmony are left out, so they neither form a pattern nor add to the group size
  // used for the 70% test.
  for (std::size_t i = 0; i < assessments.size(); ++i) {
    const SonorityAssessment& a = assessments[i];
    const double key = nearest(a.melodyPitch);
    if (a.harmonyPitches.empty() || std::isnan(key)) continue;
    groups[key].push_back(i);
  }
  // Rounded signed gaps from the melody, in ascending order. Unlike in the role table, octaves are
  // not folded: a voice at 16 and one at 4 make different patterns.
  const auto pattern_of = [](const SonorityAssessment& a) {
    std::vector<double> pattern;
    // + 0.0 turns a rounded -0 into 0, so the pattern prints as an integer list.
    for (double h : a.harmonyPitches) pattern.push_back(nearest(h - a.melodyPitch) + 0.0);
    tsr::stable_sort_by_key_nan_last(pattern, [](double x) { return x; });
    return pattern;
  };
  for (const auto& [key, members] : groups) {
    // With fewer than three occurrences no habit can be told from chance.
    if (members.size() < 3) continue;
    std::vector<std::vector<double>> patterns;
    std::vector<std::pair<std::vector<double>, std::size_t>> counts;  // distinct patterns, first seen first
    for (std::size_t index : members) {
      patterns.push_back(pattern_of(assessments[index]));
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == patterns.back(); });
      if (it == counts.end()) counts.emplace_back(patterns.back(), 1);
      else ++it->second;
    }
    const auto dominant = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    // A pattern must cover at least 70% of the group to be the norm. Three of four is 0.75, so the
    // odd one out is reported; two of three is about 0.67, so nothing is. A tie for first place
    // cannot reach the limit.
    if (static_cast<double>(dominant->second) / static_cast<double>(members.size()) < 0.7) continue;
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (patterns[k] == dominant->first) continue;
      SonorityAssessment& a = assessments[members[k]];
      push_issue(a.issues, "interval_inconsistency", "error",
                 fill(text::kIntervalInconsistency,
                      {integer_list_text(patterns[k]), integer_list_text(dominant->first), number_text(a.melodyPitch)}));
      // The stored score predates the new issue, so it is computed again from the full list.
      // Running the pass twice on the same assessments would add the issue, and its penalty, a
      // second time.
      a.presetFitScore = preset_fit_score(a.issues);
    }
  }
}

tsr::json::Value serialize(const SonorityAssessment& a) {
  return tsr::json::Codec<SonorityAssessment>::write(a);
}

}  // namespace harmony_core::engine::sonority_fit
