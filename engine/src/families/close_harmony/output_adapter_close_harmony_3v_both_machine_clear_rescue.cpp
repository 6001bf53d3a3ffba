/*
 * Finds melody notes where voice 1 is flagged as harsh against the melody and re-chooses voices 1
 * and 2 there as a pair, leaving voice 0 as it is. Guards come first, then the work budget, then
 * the harshness analysis that supplies the issue list. For each issue the chord's classes are
 * spread over several octaves, filtered by range and scale into two candidate lists, and each pair
 * is tested against hard interval rules before it is costed. The cheapest pair is written back;
 * where no pair passes, the note keeps its pitches.
 */
#include "families/close_harmony/output_adapter_close_harmony_3v_both_machine_clear_rescue.hpp"

#include <cmath>
#include <limits>

#include "adapter/pitch_arithmetic.hpp"
#include "families/close_harmony/close_harmony_line_support.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_final_semitone_gate.hpp"
#include "request/defaults.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_both_machine_clear_rescue {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;
namespace rp = output_adapter_range_policy;

// H: semitone, tritone, major seventh; S: seconds and sevenths.
constexpr auto in_h = close_harmony_line_support::harsh_class;
constexpr auto in_s = close_harmony_line_support::second_class;
constexpr auto cls = close_harmony_line_support::folded;

// Lowest pitches allowed to voice 1 (upper) and voice 2 (lower) under one melody note.
struct Floors {
  double upper;
  double lower;
};
Floors floors_under(double m) {
  // The first band that holds m wins, so m = 50 gives {35, 27}. A NaN m fails each comparison and
  // lands in the top band's {40, 28}.
  if (m <= 45) return {33, 24};
  if (m <= 48) return {34, 25};
  if (m <= 52) return {35, 27};
  if (m <= 57) return {37, 28};
  return {40, 28};
}

// Four octaves of every class around two anchors, repeats kept.
std::vector<double> around(std::span<const double> classes, double first, double second) {
  std::vector<double> out;
  for (const double anchor : {first, second}) {
    // The anchor fixes an octave and k runs from two below it to one above: anchor 60 gives o = 5,
    // and class 4 then yields 40, 52, 64 and 76.
    const double o = std::floor(anchor / 12);
    for (const double q : classes) {
      for (int k = -2; k <= 1; ++k) out.push_back((o + k) * 12 + q);
    }
  }
  return out;
}

}  // namespace

void run_output_adapter_close_harmony_3v_both_machine_clear_rescue(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const CloseHarmony3vBothMachineClearRescueArgs& args) {
  // Re-chooses the two lower voices at melody notes where the middle voice still rubs a semitone against the melody.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "both" || voice_count != 3 ||
      voices.size() < 3 || (args.aboveVoiceCount && *args.aboveVoiceCount != 1)) {
    return;
  }
  // A request whose work budget is spent is refused at the end of its chain:
  // its harshness analysis, which scans the melody at every note, is not made.
  if (!work_count::within_budget(0)) return;
  namespace gate = output_adapter_smooth_pop_final_semitone_gate;
  const gate::SmoothPopAboveSemitoneGateArgs ask{args.aboveVoiceCount, args.melodyNotes, args.placement, args.preset,
                                                 args.rangeContext};
  const auto issues = gate::smooth_pop_above_machine_clear_harshness_issues(voices, 3, ask);
  if (issues.empty() || !args.chordPitchClassesByPosition) return;
  const auto& chords = *args.chordPitchClassesByPosition;
  std::optional<std::vector<double>> scale;
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    scale.emplace();
    for (const double x : *args.scalePitchClasses) scale->push_back(pitch_class(x));
  }
  // With no scale, or an empty one, `scale` stays unset and each pitch passes.
  const auto scale_tone = [&scale](double x) { return !scale || contains(*scale, pitch_class(x)); };
  const bool keep_third = !defaults::switches::no_close_adapter_rehollow();
  const double ceiling1 = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 1);
  const double ceiling2 = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 2);
  for (const auto& issue : issues) {
    // Only issues on voice 1 start a search; voice 2 moves just as its partner.
    if (issue.voiceIndex != 1) continue;
    const std::size_t K = issue.noteIndex;
    if (K >= args.melodyNotes.size() || K >= voices[0].notes.size() || K >= voices[1].notes.size() ||
        K >= voices[2].notes.size() || K >= chords.size() || chords[K].empty()) {
      continue;
    }
    std::optional<double> root;
    if (args.chordRoots && K < args.chordRoots->size() && (*args.chordRoots)[K]) root = pitch_class(*(*args.chordRoots)[K]);
    const double m = args.melodyNotes[K].pitch;
    const double c0 = voices[0].notes[K].pitch;
    const double c1 = voices[1].notes[K].pitch;
    const double c2 = voices[2].notes[K].pitch;
    const Floors f = floors_under(m);
    std::vector<double> set;
    for (const double q : chords[K]) add_unique(set, pitch_class(q));
    std::optional<double> third;
    if (keep_third && root) {
      // The first chord tone three or four semitones above the root is taken as the third, in the
      // chord's own order.
      for (const double q : chords[K]) {
        const double iv = pitch_class(pitch_class(q) - *root);
        if (iv == 3 || iv == 4) {
          third = pitch_class(q);
          break;
        }
      }
    }
    const double pm = pitch_class(m);
    // The third is not demanded when the melody already sings it or lies a semitone from it. With
    // third 4 and melody class 5 the smaller distance is 1, and a lower voice on class 4 would be
    // rejected as harsh against the melody anyway.
    const bool third_counts =
        third && pm != *third && std::min(pitch_class(*third - pm), pitch_class(pm - *third)) != 1;
    std::vector<double> cand1, cand2;
    // One anchor keeps pitches near the present voice, the other near a usual distance under the
    // melody. Where both give the same pitch, the repeat costs the same and cannot displace the
    // first, since the comparison below is strict.
    for (const double x : around(set, c1, m - 5)) {
      if (x < m && f.upper <= x && x <= ceiling1 && scale_tone(x)) cand1.push_back(x);
    }
    for (const double x : around(set, c2, m - 12)) {
      if (x < m && f.lower <= x && x <= ceiling2 && scale_tone(x)) cand2.push_back(x);
    }
    double best_cost = std::numeric_limits<double>::infinity();
    double b1 = c1;
    double b2 = c2;
    for (const double s1 : cand1) {
      const double k1 = cls(m, s1);
      // Harsh classes are refused at any distance, a whole tone only when close: 2 semitones under
      // the melody fails, 14 passes.
      if (in_h(k1) || (m - s1 <= 6 && (k1 == 2 || k1 == 10))) continue;
      for (const double s2 : cand2) {
        const double k2 = cls(m, s2);
        // s2 must lie strictly below s1, which keeps the voice order and rules out a unison.
        if (s2 >= s1 || in_h(k2) || (std::fabs(c0 - s1) <= 8 && in_h(cls(c0, s1))) ||
            (m - s2 <= 6 && (k2 == 2 || k2 == 10))) {
          continue;
        }
        const double gap = std::fabs(s1 - s2);
        if ((gap <= 8 && in_h(cls(s1, s2))) || (gap <= 6 && in_s(cls(s1, s2)))) continue;
        const double d1 = m - s1;
        const double d2 = m - s2;
        // Lower is better. With m = 60, s1 = 55 and s2 = 48 both distance terms are 0; coming from
        // c1 = 59 and c2 = 50 the moves cost 4.4 + 1.6 = 6, and a root at 48 brings that to -2.
        double cost = 14 * nearest_distance(d1, {4, 5, 7, 8}) + 10 * nearest_distance(d2, {8, 9, 12, 15}) +
                      1.1 * std::fabs(s1 - c1) + 0.8 * std::fabs(s2 - c2);
        if (root && pitch_class(s2) == *root) cost -= 8;
        if (pitch_class(s1) == pitch_class(s2)) cost += 8;
        // The 1500 is large beside the other terms (s1 ten semitones off target costs 140), so a
        // nearby pair that sounds the third beats one that leaves it out.
        if (third_counts && pitch_class(c0) != *third && pitch_class(s1) != *third && pitch_class(s2) != *third) {
          cost += 1500;
        }
        if (cost < best_cost) {
          best_cost = cost;
          b1 = s1;
          b2 = s2;
        }
      }
    }
    // An infinite cost means that no pair passed the rules.
    if (std::isfinite(best_cost) && (b1 != c1 || b2 != c2)) {
      voices[1].notes[K].pitch = b1;
      voices[2].notes[K].pitch = b2;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_both_machine_clear_rescue
