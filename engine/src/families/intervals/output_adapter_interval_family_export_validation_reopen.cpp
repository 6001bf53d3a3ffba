/*
 * Gives a rejected interval-family export another try and keeps the new pitches if they validate
 * better. The voices are changed in place: the cleanup for the preset, placement and voice count
 * runs first, validation judges the result, and targeted passes then rewrite single notes that the
 * diagnostics name. Three of the presets go through a second round that starts with the identity
 * lock and builds on the pitches the first round left. Snapshots tie each verdict to the pitches
 * it was given for, so the caller gets back either the best improved state or the entry pitches
 * with the entry verdict.
 */
#include "families/intervals/output_adapter_interval_family_export_validation_reopen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "families/intervals/final_pass_simple_harmony_3rds_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_3rds_2v_both.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_1v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_above.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_below.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_2v_both.hpp"
#include "families/intervals/output_adapter_interval_single_above_family.hpp"
#include "families/intervals/output_adapter_interval_single_below_family.hpp"
#include "families/intervals/output_adapter_open_harmony_3rds_2v_both.hpp"
#include "families/intervals/output_adapter_simple_harmony_6ths_2v_above_desticking.hpp"
#include "families/intervals/output_adapter_strict_interval_identity_lock.hpp"
#include "families/power_chords/output_adapter_power_chords_2v_above_cleanup.hpp"
#include "families/power_chords/output_adapter_power_chords_2v_both_cleanup.hpp"
#include "families/power_chords/output_adapter_power_chords_below_family.hpp"
#include "families/power_chords/output_adapter_power_chords_single_above_cleanup.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_classic_harmony_3rds_truth_contract.hpp"
#include "families/intervals/output_adapter_interval_family_contract.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen {

namespace ev = output_adapter_interval_family_export_validation;
namespace pol = output_adapter_interval_family_reopen_policy;
namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using Decision = pol::IntervalFamilyExportReopenDecision;

namespace {

using Snapshot = std::vector<std::vector<double>>;

// Takes pitches alone, so a later restore leaves every other note field as the passes left it. A
// voice without notes still gets an empty row, which keeps row index and voice index equal.
Snapshot snapshot(const std::vector<OutputHarmonyVoice>& voices) {
  Snapshot out;
  for (const auto& v : voices) {
    out.emplace_back();
    for (const auto& n : v.notes) out.back().push_back(n.pitch);
  }
  return out;
}

// Pitches back up to the shorter of the two lengths.
void restore(std::vector<OutputHarmonyVoice>& voices, const Snapshot& s) {
  // Both bounds are tested because a pass receives the voices by reference; notes beyond the
  // recorded length keep their current pitch.
  for (std::size_t j = 0; j < s.size() && j < voices.size(); ++j)
    for (std::size_t k = 0; k < s[j].size() && k < voices[j].notes.size(); ++k) voices[j].notes[k].pitch = s[j][k];
}

// Works on a copy of the input whose voices are replaced by the ones passed in, because the span
// in the arguments may still view the entry voices, as it does in reopen_probe. Absent floors and
// bass index come from the range context, the same fallback the cleanup passes use, so both judge
// by the same limits.
std::optional<IntervalFamilyExportValidationResult> validate(const IntervalFamilyExportReopenArgs& a,
                                                             const std::vector<OutputHarmonyVoice>& voices) {
  IntervalFamilyExportValidationInput in = a.validation;
  in.voices = voices;
  in.bassVoiceIdx = a.validation.bassVoiceIdx.value_or(a.rangeContext.bassVoiceIdx);
  in.harmonyMinPitchBass = a.validation.harmonyMinPitchBass.value_or(a.rangeContext.harmonyMinPitchBass);
  in.harmonyMinPitchUpper = a.validation.harmonyMinPitchUpper.value_or(a.rangeContext.harmonyMinPitchUpper);
  return ev::validate_interval_family_final_export(in);
}

}  // namespace

// Lower is better. One hard failure with three warnings scores 1003 and five warnings alone score
// 5, so a hard failure outweighs up to 999 warnings.
double reopen_score(const IntervalFamilyExportValidationResult& r) {
  return static_cast<double>(r.warningCount) + 1000 * static_cast<double>(r.hardFailureCount);
}

// Picks the cleanup by preset, placement and voice count together. False means no branch matched
// and the voices are untouched, which lets the caller return without restoring anything. True
// means a cleanup ran, not that a pitch changed.
bool run_supported_interval_family_reopen_pass(const IntervalFamilyExportReopenArgs& a,
                                               std::vector<OutputHarmonyVoice>& voices) {
  const auto& v = a.validation;
  if (!v.preset || v.melodyNotes.empty() || !v.placement) return false;
  const std::string_view preset = *v.preset;
  const std::string_view placement = *v.placement;
  const std::size_t n = voices.size();
  const auto& rc = a.rangeContext;
  const double bass_floor = v.harmonyMinPitchBass.value_or(rc.harmonyMinPitchBass);
  const double upper_floor = v.harmonyMinPitchUpper.value_or(rc.harmonyMinPitchUpper);
  const double bass_index = v.bassVoiceIdx.value_or(rc.bassVoiceIdx);
  // The count must match exactly: "open-harmony-3rds" on "both" with three voices reaches the
  // final else and returns false.
  const auto is = [&](std::string_view p, std::string_view pl, std::size_t count) {
    return preset == p && placement == pl && n == count;
  };
  // Built ahead of the chain because the one-voice and the two-voice "below" branches of the
  // sixths share it.
  const final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs sixths{
      a.tonic, v.melodyNotes, a.chordStates, rc, v.scalePitchClasses, bass_floor, upper_floor};
  if (is("open-harmony-3rds", "both", 2)) {
    // With the inverted orientation and voice 0 below the melody, the cleanup gets the two voices
    // in exchanged order. The second swap must follow it, or the caller would find each voice's
    // notes under the other's index.
    const bool exchange = v.openThirdsOrientation == "inverted" && rp::get_voice_dir(rc, 0) == rp::VoiceDir::Below;
    if (exchange) std::swap(voices[0], voices[1]);
    output_adapter_open_harmony_3rds_2v_both::apply_open_harmony_3rds_2v_both_final_pass_cleanup(
        voices, 2, {rc, v.melodyNotes, v.scalePitchClasses, bass_floor, upper_floor, v.openThirdsOrientation});
    if (exchange) std::swap(voices[0], voices[1]);
  } else if (is("simple-harmony-octaves-fifths", "both", 2)) {
    output_adapter_power_chords_2v_both_cleanup::run_output_adapter_power_chords_2v_both_cleanup_pass(
        voices, 2, {a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_index,
                    bass_floor, upper_floor});
  } else if (is("simple-harmony-octaves-fifths", "above", 1)) {
    output_adapter_power_chords_single_above_cleanup::run_output_adapter_power_chords_single_above_cleanup_pass(
        voices, 1, {v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, upper_floor, rc.harmonyMaxAbove});
  } else if (is("simple-harmony-octaves-fifths", "above", 2)) {
    output_adapter_power_chords_2v_above_cleanup::run_output_adapter_power_chords_2v_above_cleanup_pass(
        voices, 2, {a.tonic, a.chordStates, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, upper_floor,
                    rc.harmonyMaxAbove});
  } else if (is("simple-harmony-octaves-fifths", "below", 1) || is("simple-harmony-octaves-fifths", "below", 2)) {
    const output_adapter_power_chords_below_family::PowerChordsBelowArgs below{
        a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_floor};
    if (n == 1)
      output_adapter_power_chords_below_family::run_output_adapter_power_chords_single_below_finalization_passes(
          voices, 1, below);
    else
      output_adapter_power_chords_below_family::run_output_adapter_power_chords_pair_below_finalization_passes(
          voices, 2, below);
  } else if (is("simple-harmony-3rds", "both", 2)) {
    final_pass_simple_harmony_3rds_2v_both::apply_simple_harmony_3rds_2v_both_final_pass_cleanup(
        voices, 2, {a.tonic, a.chordStates, rc, v.melodyNotes, v.scalePitchClasses, bass_floor, upper_floor,
                    a.harmonyMaxAboveStrictParallel});
  } else if (is("simple-harmony-3rds", "above", 1) || is("simple-harmony-6ths", "above", 1)) {
    output_adapter_interval_single_above_family::run_output_adapter_interval_single_above_finalization_passes(
        voices, 1,
        {a.tonic, a.chordStates, v.chordPitchClassesByPosition, rc, v.preset, v.placement, v.melodyNotes,
         v.scalePitchClasses, upper_floor});
  } else if (is("simple-harmony-3rds", "above", 2)) {
    final_pass_simple_harmony_3rds_2v_above::apply_simple_harmony_3rds_2v_above_final_pass_cleanup(
        voices, 2,
        {a.tonic, a.chordStates, rc, v.melodyNotes, v.scalePitchClasses, upper_floor, a.harmonyMaxAboveStrictParallel});
  } else if (is("simple-harmony-3rds", "below", 1)) {
    output_adapter_interval_single_below_family::run_output_adapter_interval_single_below_finalization_passes(
        voices, 1,
        {a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_floor,
         upper_floor});
  } else if (is("simple-harmony-3rds", "below", 2)) {
    final_pass_simple_harmony_3rds_2v_below::apply_simple_harmony_3rds_2v_below_final_pass_cleanup(
        voices, 2, {a.tonic, a.chordStates, rc, v.melodyNotes, v.scalePitchClasses, bass_floor, upper_floor});
  } else if (is("simple-harmony-6ths", "both", 2)) {
    final_pass_simple_harmony_6ths_2v_both::apply_simple_harmony_6ths_2v_both_final_pass_cleanup(
        voices, 2, {a.tonic, v.melodyNotes, a.chordStates, rc, v.scalePitchClasses, bass_floor, upper_floor});
  } else if (is("simple-harmony-6ths", "above", 2)) {
    // The desticking pass goes first so that the final cleanup works on its pitches and has the
    // last word.
    output_adapter_simple_harmony_6ths_2v_above_desticking::run_output_adapter_simple_harmony_6ths_2v_above_desticking_pass(
        voices, {a.tonic, a.chordStates, rc, v.preset, v.placement, v.melodyNotes, v.scalePitchClasses, bass_index,
                 bass_floor, upper_floor});
    final_pass_simple_harmony_6ths_2v_above::apply_simple_harmony_6ths_2v_above_final_pass_cleanup(
        voices, 2,
        {a.tonic, v.melodyNotes, a.chordStates, std::nullopt, v.scalePitchClasses, upper_floor,
         a.harmonyMaxAboveStrictParallel});
  } else if (is("simple-harmony-6ths", "below", 1)) {
    final_pass_simple_harmony_6ths_1v_below::apply_simple_harmony_6ths_1v_below_final_pass_cleanup(voices, 1, sixths);
  } else if (is("simple-harmony-6ths", "below", 2)) {
    final_pass_simple_harmony_6ths_2v_below::apply_simple_harmony_6ths_2v_below_final_pass_cleanup(voices, 2, sixths);
  } else {
    return false;
  }
  return true;
}

// Collects the notes a targeted pass may rewrite, each once, in the order the diagnostics first
// name them. Errors at notes 4, 2 and 4 with listed codes give {4, 2}; a warning is skipped even
// if its code is listed.
std::vector<std::size_t> targeted_note_indices(std::span<const IntervalFamilyExportValidationDiagnostic> diagnostics,
                                               std::span<const std::string_view> codes) {
  std::vector<std::size_t> out;
  // The notes already taken, to test each diagnostic's note at once: a long
  // melody can have an error at most of its notes.
  std::unordered_set<std::size_t> taken;
  for (const auto& d : diagnostics) {
    if (d.severity != "error" || std::find(codes.begin(), codes.end(), d.code) == codes.end()) continue;
    if (taken.insert(d.noteIndex).second) out.push_back(d.noteIndex);
  }
  return out;
}

// Widens a list of preferred gaps by 3, 4 and 5. The preferred ones stay in front, which matters
// because PairPick keeps the earlier of two equally cheap pairs.
std::vector<double> union_gaps(std::span<const double> gaps) {
  std::vector<double> out;
  for (const double g : gaps) interval_pass_support::append_unique(out, g);
  for (const double g : {3.0, 4.0, 5.0}) interval_pass_support::append_unique(out, g);
  return out;
}

namespace {

namespace ifc = output_adapter_interval_family_contract;
namespace six = output_adapter_wide_harmony_sixths_truth_contract;
namespace ct3 = output_adapter_classic_harmony_3rds_truth_contract;
using interval_pass_support::contains;
using interval_pass_support::pc;

// Price of a melodic leap of z semitones, steeper in each range. Up to 10 it is the distance
// itself, so 9 costs 9; then 10 costs 66, 11 costs 84, 12 costs 364 and 13 costs 448. An octave
// leap therefore weighs far more than several small steps.
double leap_shape(double z) {
  if (z < 10) return z;
  if (z < 12) return (z - 9) * 18 + 48;
  return (z - 11) * 84 + 280;
}

// Two harmony pitches too close, or at a harsh or rubbing distance.
bool refused_spacing(double upper, double lower) {
  // The distance is signed, so crossed or equal voices give 0 or less and are refused by the first
  // test. In whole semitones everything up to 4 is refused and so is 6, while 5, 7 and wider
  // distances pass.
  const double d = upper - lower;
  const double c = jsmath::js_rem12(d);
  return d <= 4 || (d <= 8 && (c == 11 || c == 1 || c == 6)) || (d <= 6 && (c == 10 || c == 11 || c == 1 || c == 2));
}

// The limit is the larger of 108 and the voice's ceiling: a ceiling of 84 still admits 100, and a
// ceiling of 110 admits 110.
bool under_ceiling(double p, double ceiling) { return p <= std::max(108.0, ceiling); }

// The chord pitch classes at note i as the positional list gives them.
std::vector<double> positional_chord(const IntervalFamilyExportReopenArgs& a, std::size_t i) {
  // An empty result stands for no known chord, whether the list is absent, too short or holds an
  // empty entry. The thirds pass then drops its chord tests instead of refusing every pitch.
  const auto& by = a.validation.chordPitchClassesByPosition;
  if (by && i < by->size()) return (*by)[i];
  return {};
}

// Holds the cheapest pair offered so far. While found is false the two pitches are placeholders
// and must not be written to a voice.
struct PairPick {
  double upper = 0;
  double lower = 0;
  double cost = std::numeric_limits<double>::infinity();
  bool found = false;
  void offer(double p, double q, double cost_of) {
    // A new pair has to be cheaper by more than 1e-6, so rounding noise cannot replace an earlier
    // pair and the order of the gap lists settles ties.
    if (cost_of + 1e-6 < cost) {
      upper = p;
      lower = q;
      cost = cost_of;
      found = true;
    }
  }
};

}  // namespace

// Rewrites the diagnosed notes of two voices below the melody, voice 0 as the upper and voice 1 as
// the lower. For each note it tries every pair of preferred gaps, drops those that break a limit
// and writes the pair nearest to the current pitches. A note without an acceptable pair stays as
// it is. The result is true once a pair has been written, even if it equals the old one.
bool run_targeted_wide_harmony_sixths_truth_reopen_pass(const IntervalFamilyExportReopenArgs& a,
                                                        std::vector<OutputHarmonyVoice>& voices,
                                                        std::span<const IntervalFamilyExportValidationDiagnostic> diagnostics) {
  const auto& v = a.validation;
  if (v.preset != "simple-harmony-6ths" || v.placement != "below" || voices.size() != 2 || v.melodyNotes.empty())
    return false;
  const interval_pass_support::ChordTimesScope chord_times(a.chordStates);
  constexpr std::string_view kCodes[] = {"interval_identity_drift", "role_drift", "geometry_drift"};
  const auto targets = targeted_note_indices(diagnostics, kCodes);
  if (targets.empty()) return false;
  const auto scale = interval_pass_support::reduced_scale(v.scalePitchClasses);
  const double floor_upper = v.harmonyMinPitchUpper.value_or(a.rangeContext.harmonyMinPitchUpper);
  const double floor_bass = v.harmonyMinPitchBass.value_or(a.rangeContext.harmonyMinPitchBass);
  bool wrote = false;
  for (const std::size_t i : targets) {
    // Diagnostics carry an index into the melody, and a voice may hold fewer notes than the melody
    // does.
    if (i >= v.melodyNotes.size() || i >= voices[0].notes.size() || i >= voices[1].notes.size()) continue;
    const double m = v.melodyNotes[i].pitch;
    const double cur0 = voices[0].notes[i].pitch;
    const double cur1 = voices[1].notes[i].pitch;
    std::vector<double> chord;
    // A positional entry wins even when it is empty, which means no chord at this note. The chord
    // states are asked when the list is absent or ends before this note.
    if (v.chordPitchClassesByPosition && i < v.chordPitchClassesByPosition->size())
      chord = (*v.chordPitchClassesByPosition)[i];
    else if (!a.chordStates.empty())
      chord = interval_pass_support::latest_chord_classes(a.chordStates, a.tonic.value_or(0), v.melodyNotes[i].start,
                                                          true)
                  .value_or(std::vector<double>{});
    // An empty chord is handed on as a default Pitches, not as a span of zero classes. The span
    // borrows the local chord, which therefore has to live until the gaps are resolved.
    const ct3::Pitches chord_span = chord.empty() ? ct3::Pitches{} : ct3::Pitches(std::span<const double>(chord));
    const auto truth = six::resolve_wide_harmony_sixths_preferred_truth_impl(
        "below", v.scalePitchClasses, chord_span, 2, m, six::wide_harmony_sixths_fifth_rescue_active());
    const auto* triad = truth ? std::get_if<six::SixthAnchoredTriad>(&*truth) : nullptr;
    // A note whose preferred truth is absent or of another shape is left alone, since the fallback
    // gaps below come from the triad itself.
    if (!triad) continue;
    const auto gaps = [&](double role, double fallback) {
      return ifc::resolve_interval_family_preferred_role_absolute_gaps("simple-harmony-6ths", "below", 2,
                                                                       v.scalePitchClasses, chord_span, "below", role,
                                                                       std::nullopt, m)
          .value_or(std::vector<double>{fallback});
    };
    const auto g0 = gaps(0, triad->supportGap);
    const auto g1 = gaps(1, triad->sixthGap);
    const double c0 = rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Below, 0);
    const double c1 = rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Below, 1);
    PairPick pick;
    // Melody 72 with gaps 5 and 9 gives the pair 67 and 63. If the voices now stand at 69 and 60,
    // it costs 0.4 * 2 + 0.35 * 3 = 1.85. The test q < p also drops each second gap that is not
    // larger than the first.
    for (const double x : g0) {
      const double p = m - x;
      if (!(p < m && p >= floor_upper && under_ceiling(p, c0))) continue;
      for (const double y : g1) {
        const double q = m - y;
        if (!(q < p && q >= floor_bass && under_ceiling(q, c1))) continue;
        if (scale && (!contains(*scale, pc(p)) || !contains(*scale, pc(q)))) continue;
        // The chord binds the upper voice here, and the lower one may be any scale tone; the
        // "below" branch of the thirds pass does the reverse.
        if (!chord.empty() && !contains(chord, pc(p))) continue;
        pick.offer(p, q, 0.4 * std::fabs(p - cur0) + 0.35 * std::fabs(q - cur1));
      }
    }
    if (!pick.found) continue;
    voices[0].notes[i].pitch = pick.upper;
    voices[1].notes[i].pitch = pick.lower;
    wrote = true;
  }
  return wrote;
}

// Does the same repair for two voices in thirds, in two ways. With "below", scale, chord and
// spacing are hard filters and the nearest pair wins. With "both", scale and chord misses merely
// add cost, and up to three widening sets of gaps are tried until one yields a pair.
bool run_targeted_classic_harmony_3rds_truth_reopen_pass(const IntervalFamilyExportReopenArgs& a,
                                                         std::vector<OutputHarmonyVoice>& voices,
                                                         std::span<const IntervalFamilyExportValidationDiagnostic> diagnostics) {
  const auto& v = a.validation;
  if (v.melodyNotes.empty() || v.preset != "simple-harmony-3rds" || !v.placement) return false;
  const std::string_view placement = *v.placement;
  if (voices.size() != 2 || (placement != "below" && placement != "both")) return false;
  constexpr std::string_view kCodes[] = {"interval_identity_drift", "role_drift", "geometry_drift",
                                         "wrong_chord_implication"};
  const auto targets = targeted_note_indices(diagnostics, kCodes);
  if (targets.empty()) return false;
  const auto scale = interval_pass_support::reduced_scale(v.scalePitchClasses);
  const double floor_upper = v.harmonyMinPitchUpper.value_or(a.rangeContext.harmonyMinPitchUpper);
  const double floor_bass = v.harmonyMinPitchBass.value_or(a.rangeContext.harmonyMinPitchBass);
  const double bass_index = v.bassVoiceIdx.value_or(a.rangeContext.bassVoiceIdx);
  const bool both = placement == "both";
  std::size_t above = 0;
  std::size_t below = 1;
  // The range context decides which voice is above, so either index can be. Two voices on the same
  // side leave no pair around the melody to repair, and the pass gives up before writing.
  if (both) {
    const auto d0 = rp::get_voice_dir(a.rangeContext, 0);
    const auto d1 = rp::get_voice_dir(a.rangeContext, 1);
    if (d0 == d1) return false;
    above = d0 == rp::VoiceDir::Above ? 0 : 1;
    below = 1 - above;
  }
  bool wrote = false;
  for (const std::size_t i : targets) {
    if (i >= v.melodyNotes.size() || i >= voices[0].notes.size() || i >= voices[1].notes.size()) continue;
    const double m = v.melodyNotes[i].pitch;
    const auto chord = positional_chord(a, i);
    const ct3::Pitches chord_span = chord.empty() ? ct3::Pitches{} : ct3::Pitches(std::span<const double>(chord));
    const auto truth =
        ifc::resolve_interval_family_preferred_truth("simple-harmony-3rds", placement, v.scalePitchClasses, chord_span, 2, m);
    if (!truth) continue;
    const auto preferred = [&](std::string_view dir, double role, std::vector<double> fallback) {
      return ifc::resolve_interval_family_preferred_role_absolute_gaps("simple-harmony-3rds", placement, 2,
                                                                       v.scalePitchClasses, chord_span, dir, role,
                                                                       std::nullopt, m)
          .value_or(std::move(fallback));
    };
    PairPick pick;
    if (!both) {
      if (!std::holds_alternative<ct3::CloseTriad>(*truth)) continue;
      // With the fallback gaps and melody 72, the upper voice can take 69 or 68 and the lower 65,
      // 64 or 63. The spacing test leaves 69 with 64 and 68 with 63, both 5 apart; the other four
      // pairs lie 3, 4 or 6 apart.
      const auto g0 = preferred("below", 0, {3, 4});
      const auto g1 = preferred("below", 1, {7, 8, 9});
      const double cur0 = voices[0].notes[i].pitch;
      const double cur1 = voices[1].notes[i].pitch;
      for (const double x : g0) {
        const double p = m - x;
        if (!(p < m && p >= floor_upper) || (scale && !contains(*scale, pc(p)))) continue;
        for (const double y : g1) {
          const double q = m - y;
          if (!(q < p && q >= floor_bass) || (scale && !contains(*scale, pc(q)))) continue;
          if (!chord.empty() && !contains(chord, pc(q))) continue;
          if (refused_spacing(p, q)) continue;
          pick.offer(p, q, 0.4 * std::fabs(p - cur0) + 0.35 * std::fabs(q - cur1));
        }
      }
    } else {
      if (!std::holds_alternative<ct3::CompactSplit>(*truth)) continue;
      const auto up = preferred("above", 0, {3, 4});
      const auto down = preferred("below", 0, {3, 4});
      auto& an = voices[above].notes;
      auto& bn = voices[below].notes;
      const double cur_a = an[i].pitch;
      const double cur_b = bn[i].pitch;
      // The note may be diagnosed for another reason. When both voices already stand on their
      // sides at preferred gaps, moving them would gain nothing here, so it is skipped.
      if (cur_a > m && cur_b < m && contains(up, cur_a - m) && contains(down, m - cur_b)) continue;
      // The lower voice answers to the bass floor just when it is the bass voice; otherwise the
      // upper floor holds for it too.
      const double below_floor = static_cast<double>(below) == bass_index ? floor_bass : floor_upper;
      const double below_ceiling = rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Below, below);
      // Offers every allowed pair of the two lists to the shared pick, so a later set of gaps
      // competes on the same cost scale.
      const auto tier = [&](const std::vector<double>& ups, const std::vector<double>& downs) {
        for (const double gu : ups) {
          const double p = m + gu;
          if (!(p > m && p >= floor_upper && under_ceiling(p, a.rangeContext.harmonyMaxAbove))) continue;
          for (const double gd : downs) {
            const double q = m - gd;
            if (!(q < m && q < p && q >= below_floor && under_ceiling(q, below_ceiling))) continue;
            // At least one voice must stand 3 or 4 from the melody. Gaps 3 and 3 put the voices 6
            // apart and are refused, while 3 and 4 put them 7 apart and pass.
            if (!(gu == 3 || gu == 4 || gd == 3 || gd == 4) || refused_spacing(p, q)) continue;
            double cost = 0.2 * std::fabs(p - cur_a) + 0.18 * std::fabs(q - cur_b);
            // The neighbours are read from the live voices, so a note rewritten earlier in this
            // loop already counts with its new pitch. The order of the targets can therefore
            // affect the outcome.
            if (i > 0 && i - 1 < an.size()) cost += 0.12 * leap_shape(std::fabs(p - an[i - 1].pitch));
            if (i > 0 && i - 1 < bn.size()) cost += 0.12 * leap_shape(std::fabs(q - bn[i - 1].pitch));
            if (i + 1 < an.size()) cost += 0.1 * leap_shape(std::fabs(an[i + 1].pitch - p));
            if (i + 1 < bn.size()) cost += 0.1 * leap_shape(std::fabs(bn[i + 1].pitch - q));
            if (scale && !contains(*scale, pc(p))) cost += 4;
            if (scale && !contains(*scale, pc(q))) cost += 6;
            if (!chord.empty() && !contains(chord, pc(p))) cost += 6;
            if (!chord.empty() && !contains(chord, pc(q))) cost += 6;
            // Two preferred gaps take 20 off the cost, enough to offset a scale miss and a chord
            // miss in the lower voice, 6 + 6 = 12.
            if (contains(up, gu)) cost -= 10;
            if (contains(down, gd)) cost -= 10;
            // Wide gaps stay possible but dear: 16 above the melody adds 11 * 6 + 80 = 146, and 8
            // below adds 3 * 4 + 60 = 72.
            if (gu > 5) cost += (gu - 5) * 6 + 80;
            if (gd > 5) cost += (gd - 5) * 4 + 60;
            pick.offer(p, q, cost);
          }
        }
      };
      tier(up, down);
      // Each wider set is tried after the narrower one found nothing. The last adds thirds and
      // fourths raised by one or two octaves, for an upper floor far above the melody: with melody
      // 50 and floor 60, gaps 3 to 5 reach at most 55, but 15 reaches 65.
      if (!pick.found) tier(union_gaps(up), union_gaps(down));
      if (!pick.found) tier({3, 4, 5, 15, 16, 17, 27, 28, 29}, {3, 4, 5});
      if (!pick.found) continue;
      // Written through the above and below indices, then on to the next note, because the shared
      // write after this branch takes voice 0 as the upper one.
      an[i].pitch = pick.upper;
      bn[i].pitch = pick.lower;
      wrote = true;
      continue;
    }
    if (!pick.found) continue;
    voices[0].notes[i].pitch = pick.upper;
    voices[1].notes[i].pitch = pick.lower;
    wrote = true;
  }
  return wrote;
}

// Re-runs the configuration and keeps the best validated state.
IntervalFamilyExportReopenOutcome apply_interval_family_export_validation_reopen(
    const IntervalFamilyExportValidationResult& entry, const IntervalFamilyExportReopenArgs& a,
    std::vector<OutputHarmonyVoice>& voices, std::size_t) {
  if (entry.accepted) return pol::apply_interval_family_export_reopen_policy(entry);
  // Prepared before any pass runs; it is the answer both when no cleanup matches and when no round
  // improves on the entry.
  const IntervalFamilyExportReopenOutcome entry_outcome{entry, Decision::LocalReopen, entry.repairedAtLevel};
  const Snapshot entry_pitches = snapshot(voices);
  if (!run_supported_interval_family_reopen_pass(a, voices)) return entry_outcome;
  const auto diagnostics_of = [&](const std::optional<IntervalFamilyExportValidationResult>& r) {
    return r ? r->diagnostics : entry.diagnostics;
  };

  auto v1 = validate(a, voices);
  {
    // Both targeted passes can take the same diagnostics, since each demands a different preset
    // and at most one of them writes. A second validation is needed just after a write.
    const auto d = diagnostics_of(v1);
    const bool thirds = run_targeted_classic_harmony_3rds_truth_reopen_pass(a, voices, d);
    const bool sixths = run_targeted_wide_harmony_sixths_truth_reopen_pass(a, voices, d);
    if (thirds || sixths) v1 = validate(a, voices);
  }
  std::optional<Snapshot> stored;
  // A tie with the entry is not stored. The verdict in v1 is kept regardless, as the mark the
  // second round has to beat.
  if (v1 && reopen_score(*v1) < reopen_score(entry)) stored = snapshot(voices);

  const auto& preset = a.validation.preset;
  if (preset && (*preset == "simple-harmony-octaves-fifths" || *preset == "simple-harmony-3rds" ||
                 *preset == "simple-harmony-6ths")) {
    // This round continues from the first round's pitches, not from the entry pitches. The lock
    // gets the same floor and bass index fallbacks as validate, so it does not aim at limits the
    // verdict would reject.
    output_adapter_strict_interval_identity_lock::StrictIntervalIdentityLockArgs lock;
    lock.preset = a.validation.preset;
    lock.placement = a.validation.placement;
    lock.melodyNotes = a.validation.melodyNotes;
    lock.scalePitchClasses = a.validation.scalePitchClasses;
    lock.chordPitchClassesByPosition = a.validation.chordPitchClassesByPosition;
    lock.bassVoiceIdx = a.validation.bassVoiceIdx.value_or(a.rangeContext.bassVoiceIdx);
    lock.rangeContext = a.rangeContext;
    lock.harmonyMinPitchBass = a.validation.harmonyMinPitchBass.value_or(a.rangeContext.harmonyMinPitchBass);
    lock.harmonyMinPitchUpper = a.validation.harmonyMinPitchUpper.value_or(a.rangeContext.harmonyMinPitchUpper);
    output_adapter_strict_interval_identity_lock::run_output_adapter_strict_interval_identity_lock_pass(
        voices, voices.size(), lock);
    // The result needs no check: the same preset, placement and melody already found a cleanup
    // above. It runs again because the lock may have moved pitches.
    static_cast<void>(run_supported_interval_family_reopen_pass(a, voices));
    // A targeted pass that wrote nothing leaves the voices to validate as they did.
    const auto before_thirds = validate(a, voices);
    const bool thirds = run_targeted_classic_harmony_3rds_truth_reopen_pass(a, voices, diagnostics_of(before_thirds));
    const auto before_sixths = thirds ? validate(a, voices) : before_thirds;
    const bool sixths = run_targeted_wide_harmony_sixths_truth_reopen_pass(a, voices, diagnostics_of(before_sixths));
    const auto v2 = sixths ? validate(a, voices) : before_sixths;
    // The second round must beat both the entry and the first round. With an entry of 2001 and
    // 1002 after each round, the first round's pitches stay. Verdict and snapshot are replaced
    // together, so the verdict returned belongs to the pitches restored.
    if (v2 && reopen_score(*v2) < reopen_score(entry) && (!v1 || reopen_score(*v2) < reopen_score(*v1))) {
      v1 = v2;
      stored = snapshot(voices);
    }
  }
  if (stored) {
    // The voices may hold the pitches of a losing second round at this point, so the stored ones
    // go back even if the first round won. A snapshot exists only along with a verdict in v1,
    // which makes reading it valid.
    restore(voices, *stored);
    const std::uint8_t level = (v1->repairedAtLevel != 0 || v1->accepted) ? 1 : 0;
    return {*v1, pol::reopen_decision(*v1), level};
  }
  restore(voices, entry_pitches);
  return entry_outcome;
}

// Runs the whole reopen on one self-contained record. The arguments hold spans into that record
// and into the local chords, so both have to outlive the reopen call.
tsr::Result<ReopenProbeOutput> reopen_probe(const ReopenProbeInput& in) {
  std::vector<std::vector<double>> chords;
  if (in.chordPitchClassesByPosition)
    for (const auto& c : *in.chordPitchClassesByPosition) chords.push_back(c.value_or(std::vector<double>{}));
  const auto rc = rp::from_scalars(in.placement, in.voiceCount, in.aboveVoiceCount, in.bassVoiceIdx,
                                   in.harmonyMaxBelow, in.harmonyMaxAbove, in.harmonyMinPitchBass,
                                   in.harmonyMinPitchUpper);
  // The range context is captured by value, so the callbacks do not depend on the lifetime of the
  // local one.
  const auto side = [rc](std::size_t v) -> std::string_view {
    return rp::get_voice_dir(rc, v) == rp::VoiceDir::Above ? "above" : "below";
  };
  const auto ceiling = [rc](std::size_t v, std::string_view dir) {
    return rp::get_voice_max_pitch(rc, dir == "above" ? rp::VoiceDir::Above : rp::VoiceDir::Below, v);
  };
  IntervalFamilyExportReopenArgs a;
  a.validation.voices = in.voices;
  a.validation.preset = in.preset;
  a.validation.placement = in.placement;
  if (in.melodyNotes) a.validation.melodyNotes = *in.melodyNotes;
  a.validation.openThirdsOrientation = in.openThirdsOrientation;
  if (in.scalePitchClasses) a.validation.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  if (in.chordPitchClassesByPosition) a.validation.chordPitchClassesByPosition = std::span<const std::vector<double>>(chords);
  if (in.chordRoots) a.validation.chordRoots = std::span<const std::optional<double>>(*in.chordRoots);
  if (in.chordQualities) a.validation.chordQualities = std::span<const std::optional<std::string>>(*in.chordQualities);
  a.validation.bassVoiceIdx = in.bassVoiceIdx;
  a.validation.harmonyMinPitchBass = in.harmonyMinPitchBass;
  a.validation.harmonyMinPitchUpper = in.harmonyMinPitchUpper;
  a.validation.voiceSide = side;
  a.validation.voiceCeiling = ceiling;
  a.chordStates = in.chordStates;
  a.tonic = in.tonic;
  a.harmonyMaxAboveStrictParallel = in.harmonyMaxAboveStrictParallel;
  a.rangeContext = rc;
  const auto entry = ev::validate_interval_family_final_export(a.validation);
  // No verdict means a preset outside the family, a missing placement or an empty melody; without
  // one there is no score to compare with, so the probe reports an error.
  if (!entry) return tsr::error("reopen_probe: interval-family validation must produce a result");
  // The passes write to this copy, as the record is const and the entry validation input keeps
  // viewing it.
  auto voices = in.voices;
  const auto outcome = apply_interval_family_export_validation_reopen(*entry, a, voices, voices.size());
  const auto verdict = ev::to_probe_output(outcome.validation);
  // The fields are filled by position. The repair level comes from the outcome and not from the
  // verdict, because the reopen sets it there: an accepted repair has level 1 in the outcome while
  // its verdict may still say 0.
  ReopenProbeOutput out{std::move(voices), std::string(pol::reopen_decision_text(outcome.decision)), verdict.preset,
                        verdict.accepted, verdict.trapped, outcome.repairedAtLevel, verdict.hardFailureCount,
                        verdict.hardFailureCodes, verdict.warningCount, verdict.warningCodes, verdict.diagnostics};
  return out;
}

}  // namespace harmony_core::engine::output_adapter_interval_family_export_validation_reopen
