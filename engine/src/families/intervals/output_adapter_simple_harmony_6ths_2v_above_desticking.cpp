/*
 * Scans voice 1 for runs of equal pitch and offers selected notes of each run to a helper, which
 * gathers chord tones and fixed steps around the held pitch, ranks them and takes the first that
 * passes the range, scale and clash tests. Notes change in place, so later choices see earlier
 * ones, and sweeps repeat until nothing moves, three at most. Voice 0 and the melody serve only as
 * references. The probe builds the arguments from a plain input and runs the same pass on a copy.
 */
#include "families/intervals/output_adapter_simple_harmony_6ths_2v_above_desticking.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/output_adapter_note_lookup.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_simple_harmony_6ths_2v_above_desticking {

namespace rp = output_adapter_range_policy;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;

namespace {

// Voice 1's note j takes the first fitting chord tone or step near the held
// pitch h; false when none fits.
bool move_note(std::vector<OutputHarmonyVoice>& voices, const SimpleHarmony6ths2vAboveDestickingArgs& args,
               std::size_t j, double h) {
  // The caller must pass j of at least 1 and a melody that is present: both the previous note and
  // the optional melody are read below without a check.
  auto& notes = voices[1].notes;
  const double t = notes[j].start;
  const auto melody = *args.melodyNotes;
  const double m = output_adapter_note_lookup::melody_partner_pitch(melody, true, j, t);
  const auto& lower = voices[0].notes;
  if (lower.empty()) return false;
  // Voice 0 may have fewer notes than voice 1; past its end, the note starting nearest in time
  // stands in.
  const double w = j < lower.size() ? lower[j].pitch : lower[*output_adapter_note_lookup::nearest_start_index(lower, t)].pitch;
  const std::vector<double> triad =
      interval_pass_support::latest_chord_classes(args.chordStates, args.tonic.value_or(0), t, false)
          .value_or(std::vector<double>{});
  std::vector<double> candidates;
  // Chord tones are offered in the octave of h and two octaves either way: for h = 67, k is 5, and
  // class 4 yields 40, 52, 64, 76 and 88.
  const double k = std::floor(h / 12);
  for (const double q : triad)
    for (int o = -2; o <= 2; ++o) append_unique(candidates, 12 * (k + o) + q);
  for (const double step : {-2.0, 2.0, -3.0, 3.0, -4.0, 4.0, -5.0, 5.0, -7.0, 7.0, -1.0, 1.0, -12.0, 12.0})
    append_unique(candidates, h + step);
  std::erase(candidates, h);
  // Chord tones come first, then classes that differ from voice 0, then the smallest move. With
  // classes 0, 4 and 7, h = 67 and w = 60, the order starts with 64; 72 ranks after 79 because it
  // doubles voice 0. The stable sort settles full ties by insertion order, so a step down goes
  // before the equal step up.
  const auto rank = [&](double x) {
    return std::tuple<int, int, double>{contains(triad, pc(x)) ? 0 : 1, pc(x) != pc(w) ? 0 : 1, std::fabs(x - h)};
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](double a, double b) { return rank(a) < rank(b); });
  const bool above = rp::get_voice_dir(args.rangeContext, 1) == rp::VoiceDir::Above;
  const double floor = args.bassVoiceIdx == 1 ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
  const double ceiling = rp::get_voice_max_pitch(args.rangeContext, above ? rp::VoiceDir::Above : rp::VoiceDir::Below, 1);
  const auto scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  for (const double x : candidates) {
    // Matching either neighbour would only start or prolong another repetition.
    if (x == notes[j - 1].pitch || (j + 1 < notes.size() && x == notes[j + 1].pitch)) continue;
    if (!(x > w) || (above ? !(x > m) : !(x < m)) || !(floor <= x && x <= ceiling)) continue;
    if (scale && !contains(*scale, pc(x))) continue;
    // Semitone clashes are refused in any octave, against the melody and voice 0 alike: 72 over a
    // melody of 61 leaves 11 and is skipped.
    const double cm = jsmath::js_rem12(std::fabs(x - m));
    const double cw = jsmath::js_rem12(std::fabs(x - w));
    if (x == w || cm == 1 || cm == 11 || cw == 1 || cw == 11) continue;
    notes[j].pitch = x;
    return true;
  }
  return false;
}

}  // namespace

void run_output_adapter_simple_harmony_6ths_2v_above_desticking_pass(std::vector<OutputHarmonyVoice>& voices,
                                                                     const SimpleHarmony6ths2vAboveDestickingArgs& args) {
  if (args.preset != "simple-harmony-6ths" || args.placement != "above" || voices.size() != 2) return;
  if (!args.melodyNotes || args.melodyNotes->empty() || args.chordStates.empty() || voices[1].notes.empty()) return;
  const interval_pass_support::ChordTimesScope chord_times(args.chordStates);
  for (int sweep = 0; sweep < 3; ++sweep) {
    bool changed = false;
    const auto& notes = voices[1].notes;
    std::size_t s = 0;
    while (s < notes.size()) {
      std::size_t e = s + 1;
      while (e < notes.size() && notes[e].pitch == notes[s].pitch) ++e;
      if (e - s >= 3) {
        const double held = notes[s].pitch;
        // A run of five from index 0 offers indices 2 and 4. Index 3 keeps the held pitch, so if
        // both moves succeed the pitch repeats at most once in a row.
        for (std::size_t j = s + 2; j < e; j += 2)
          if (move_note(voices, args, j, held)) changed = true;
      }
      // The run's end was found before its notes moved, so the scan resumes after the original
      // run.
      s = e;
    }
    if (!changed) break;
  }
}

std::vector<OutputHarmonyVoice> simple_harmony_6ths_2v_above_desticking_probe(
    const SimpleHarmony6ths2vAboveDestickingProbeInput& input) {
  std::vector<OutputHarmonyVoice> voices = input.voices;
  SimpleHarmony6ths2vAboveDestickingArgs args;
  args.tonic = input.tonic;
  args.chordStates = input.chordStates;
  args.rangeContext = rp::from_scalars(input.placement, input.voiceCount, input.aboveVoiceCount, input.bassVoiceIdx,
                                       input.harmonyMaxBelow, input.harmonyMaxAbove, input.harmonyMinPitchBass,
                                       input.harmonyMinPitchUpper);
  if (input.preset) args.preset = *input.preset;
  if (input.placement) args.placement = *input.placement;
  if (input.melodyNotes) args.melodyNotes = std::span<const types::Note>(*input.melodyNotes);
  if (input.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*input.scalePitchClasses);
  args.bassVoiceIdx = input.bassVoiceIdx;
  args.harmonyMinPitchBass = input.harmonyMinPitchBass;
  args.harmonyMinPitchUpper = input.harmonyMinPitchUpper;
  run_output_adapter_simple_harmony_6ths_2v_above_desticking_pass(voices, args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_simple_harmony_6ths_2v_above_desticking
