/*
 * Moves harmony notes that clash with the melody to nearby pitches, in up to three sweeps that
 * edit the voices in place. A wide semitone sweep runs first; in some cases a sweep for very low
 * basses and a shorter semitone sweep follow. Candidates are tested against the window, the scale
 * and the other voices' current pitches, so the outcome depends on the order of sweeps and voices.
 * A note with no fitting candidate keeps its clash.
 */
#include "adapter/output_adapter_early_semitone_smoothing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/tune_lookup.hpp"

namespace harmony_core::engine::output_adapter_early_semitone_smoothing {

namespace {

namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;
using types::Note;
using Voices = std::vector<OutputHarmonyVoice>;

using pitch_arithmetic::second_class;
using pitch_arithmetic::semitone_class;

// Sweep B's offsets: up first, then down, growing; 11 is left out.
constexpr std::array<double, 22> kLowBassOffsets = {1, 2, -1, -2, 3, -3, 4, -4, 5, -5, 6, -6,
                                                    7, -7, 8, -8, 9, -9, 10, -10, 12, -12};

struct Pass {
  const EarlySemitoneSmoothingArgs& a;

  bool above(std::size_t i) const { return rp::get_voice_dir(a.rangeContext, i) == rp::VoiceDir::Above; }
  double floor_of(std::size_t i) const {
    return static_cast<double>(i) == a.bassVoiceIdx ? a.harmonyMinPitchBass : a.harmonyMinPitchUpper;
  }
  double ceiling_of(std::size_t i) const {
    return above(i) ? a.rangeContext.harmonyMaxAbove
                    : rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Below, i);
  }
  // The bass sweep asks this only for voices that aren't above, where it equals ceiling_of.
  double below_ceiling_of(std::size_t i) const {
    return rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Below, i);
  }
  // Without a scale every pitch passes. Only the candidate is reduced to a class; the scale's
  // entries are compared as they stand.
  bool in_scale(double p) const {
    if (!a.scalePitchClasses || a.scalePitchClasses->empty()) return true;
    const double pc = output_adapter_chord_metadata::pitch_class(p);
    return std::find(a.scalePitchClasses->begin(), a.scalePitchClasses->end(), pc) != a.scalePitchClasses->end();
  }

  // The pitch of voice `k` at position `j`, for a note starting at `start`:
  // past its last note, its only note or the one starting nearest.
  static double pitch_at(const OutputHarmonyVoice& voice, std::size_t j, double start) {
    if (j < voice.notes.size()) return voice.notes[j].pitch;
    // Starting from note 0 needs a voice with at least one note, so the caller skips empty voices.
    // The earlier note wins a tie.
    std::size_t best = 0;
    for (std::size_t n = 1; n < voice.notes.size(); ++n)
      if (std::abs(voice.notes[n].start - start) < std::abs(voice.notes[best].start - start)) best = n;
    return voice.notes[best].pitch;
  }

  // Sweeps A (reach 12, with the low-register whole-tone test) and C (reach 7, without it).
  void semitone_sweep(Voices& voices, int reach, bool low_register_test) const {
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const bool up_side = above(i);
      const double floor = floor_of(i);
      const double ceil = ceiling_of(i);
      for (std::size_t j = 0; j < voices[i].notes.size(); ++j) {
        Note& note = voices[i].notes[j];
        const double m = tune_lookup::tune_at(a.melodyNotes, j, false, note.start);
        if (!semitone_class(note.pitch, m)) continue;
        const auto passes = [&](double c) {
          if (up_side ? !(c > m) : !(c < m)) return false;
          if (!(floor <= c && c <= ceil)) return false;
          if (!in_scale(c) || semitone_class(c, m)) return false;
          for (std::size_t k = 0; k < voices.size(); ++k) {
            if (k == i || voices[k].notes.empty()) continue;
            const double q = pitch_at(voices[k], j, note.start);
            if (c == q || semitone_class(c, q)) return false;
            // In sweep A, 57 against 59 on the same side is refused, while 58 against 60 passes,
            // as the lower of the two is above 57.
            if (low_register_test && above(k) == up_side && std::abs(c - q) <= 2 && std::min(c, q) <= 57)
              return false;
          }
          return true;
        };
        if (const auto moved = pitch_arithmetic::nearest_passing_step(note.pitch, reach, passes)) note.pitch = *moved;
      }
    }
  }

  // Sweep B: a very low bass a second from the melody steps away from it.
  void low_bass_sweep(Voices& voices) const {
    // Positions past the end of the shortest voice are left out, since the voices are read at j
    // without a further check.
    std::size_t n = voices.front().notes.size();
    for (const auto& v : voices) n = std::min(n, v.notes.size());
    for (std::size_t j = 0; j < n; ++j) {
      const double m = tune_lookup::tune_at(a.melodyNotes, j, false, voices[0].notes[j].start);
      std::optional<std::size_t> low;
      for (std::size_t k = 0; k < voices.size(); ++k)
        if (!above(k) && (!low || voices[k].notes[j].pitch < voices[*low].notes[j].pitch)) low = k;
      if (!low) continue;
      Note& note = voices[*low].notes[j];
      if (!(note.pitch <= 43) || !second_class(note.pitch, m)) continue;
      const double floor = floor_of(*low);
      const double ceil = below_ceiling_of(*low);
      // The first fitting offset wins, so up 2 comes before down 1. A bass at 40 under a melody at
      // 62 tries 41 first, three semitones from the melody by class, and takes it if window, scale
      // and voices allow.
      for (const double offset : kLowBassOffsets) {
        const double c = note.pitch + offset;
        if (!(c < m) || !(floor <= c && c <= ceil) || !in_scale(c) || second_class(c, m)) continue;
        bool clear = true;
        for (std::size_t k = 0; k < voices.size() && clear; ++k) {
          if (k == *low) continue;
          const double q = voices[k].notes[j].pitch;
          // The bass starts at 43 or lower and rises by at most 12, so the limit of 55 always
          // holds here and another voice within a whole tone blocks the candidate.
          if (semitone_class(c, q) || (std::min(c, q) <= 55 && std::abs(c - q) <= 2)) clear = false;
        }
        if (clear) {
          note.pitch = c;
          break;
        }
      }
    }
  }
};

}  // namespace

void run_output_adapter_early_semitone_smoothing_passes(Voices& voices, std::size_t,
                                                        const EarlySemitoneSmoothingArgs& args) {
  // Moves harmony notes a semitone class from the melody, and very low basses a second from it.
  if (!(args.preset == "gospel-voicings" || args.preset == "quartal-voicings" || args.preset == "smooth-pop-chords"))
    return;
  // The bass sweep reads the first voice unchecked, so an empty list must return here.
  if (!args.placement || args.melodyNotes.empty() || voices.empty()) return;
  const Pass pass{args};
  pass.semitone_sweep(voices, 12, true);
  // With smooth-pop-chords, placement "both" and an above count of 1 or none, only the first sweep
  // runs.
  const bool more = args.preset == "gospel-voicings" || args.placement == "above" ||
                    (args.placement == "both" && args.aboveVoiceCount && *args.aboveVoiceCount >= 2);
  if (!more) return;
  pass.low_bass_sweep(voices);
  // Works on the results of the bass sweep and, without the low-register test, may place a note
  // the first sweep had to leave.
  pass.semitone_sweep(voices, 7, false);
}

std::vector<OutputHarmonyVoice> early_semitone_smoothing_probe(const EarlySemitoneSmoothingProbeInput& input) {
  Voices voices = input.voices;
  const auto rc = output_adapter_probe_inputs::range_context_of(input);
  // Values go by position and must follow the struct's field order. Without a preset, placement
  // and melody the pass returns at once, so the views have to be set before it runs.
  EarlySemitoneSmoothingArgs args{input.aboveVoiceCount, rc, std::nullopt, std::nullopt, {}, std::nullopt,
                                  input.bassVoiceIdx, input.harmonyMinPitchBass, input.harmonyMinPitchUpper};
  output_adapter_probe_inputs::view_probe_values(args, input);
  run_output_adapter_early_semitone_smoothing_passes(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_early_semitone_smoothing
