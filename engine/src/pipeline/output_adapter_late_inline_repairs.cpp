/*
 * Moves single voice notes to better chord tones when they clash with the melody or leave the
 * scale. Two repairs are driven by a list of harsh contacts and share one search: build octave
 * placements of the chord's classes, drop those that break a hard rule, and take the cheapest of
 * the rest. The third walks the whole melody and tries a few fixed intervals instead. Each finds
 * its notes through the same melody pairing, and each writes pitches only, so starts and
 * durations, and with them the pairing, stay valid throughout. Where no candidate qualifies, the
 * old pitch remains.
 */
#include "pipeline/output_adapter_late_inline_repairs.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "adapter/pitch_arithmetic.hpp"
#include "planning/chord_function_library.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_late_inline_repairs {

namespace {

using output_adapter_range_policy::VoiceDir;
using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

using chord_function_library::distinct_normalized;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;

// The scale's classes with duplicates kept; absent for an absent or empty scale.
std::optional<std::vector<double>> scale_classes(const LateInlineRepairArgs& args) {
  // Absent means that the callers skip their scale test; an empty list handed on instead would
  // reject every candidate.
  if (!args.scalePitchClasses || args.scalePitchClasses->empty()) return std::nullopt;
  std::vector<double> out;
  for (const double v : *args.scalePitchClasses) out.push_back(pitch_class(v));
  return out;
}

// Compares within the octave, so 13 counts as 1. Callers pass absolute distances, because a
// negative remainder would match none of the listed classes.
bool class_is(double interval, std::initializer_list<double> classes) {
  const double r = jsmath::js_rem12(interval);
  return std::find(classes.begin(), classes.end(), r) != classes.end();
}

// The chord entry at melody position i, when present and not empty.
const std::vector<double>* chord_entry(const LateInlineRepairArgs& args, std::size_t i) {
  if (!args.chordPitchClassesByPosition || i >= args.chordPitchClassesByPosition->size()) return nullptr;
  const std::vector<double>& entry = (*args.chordPitchClassesByPosition)[i];
  return entry.empty() ? nullptr : &entry;
}

// Four octave placements of each chord class around octave `octave`, then the
// cheapest survivor by a stable sort of `cost`.
template <class Keep, class Cost>
std::optional<double> best_placement(const std::vector<double>& classes, double octave, Keep keep, Cost cost) {
  std::vector<double> survivors;
  for (const double d : classes) {
    // Octave 5 with class 7 yields 43, 55, 67 and 79, reaching further down than up.
    for (const double k : {-2.0, -1.0, 0.0, 1.0}) {
      const double x = (octave + k) * 12 + d;
      if (keep(x)) survivors.push_back(x);
    }
  }
  if (survivors.empty()) return std::nullopt;
  // The sort is stable, so equal costs go to the class listed first, and within a class to the
  // lower octave.
  tsr::stable_sort_by_key_nan_last(survivors, cost);
  return survivors.front();
}

}  // namespace

std::optional<std::size_t> note_index_at_melody_note(const output_adapter_types::OutputHarmonyVoice& voice,
                                                     std::span<const types::Note> melody, std::size_t melody_index) {
  if (melody_index >= melody.size()) return std::nullopt;
  const double start = melody[melody_index].start;
  const auto& notes = voice.notes;
  // Tried first because an equal index with an equal start is the plain case; the starts must
  // match exactly.
  if (melody_index < notes.size() && notes[melody_index].start == start) return melody_index;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // The end is exclusive, so a note ending where the melody note starts does not match. If the
    // first of two notes of length 2 was split into halves, melody note 1 at time 2 skips the half
    // at index 1, which covers 1 to 2, and finds index 2.
    if (notes[i].start <= start && start < notes[i].start + notes[i].duration) return i;
  }
  // Voices that do not share the melody's rhythm keep the pairing by index.
  if (melody_index < notes.size()) return melody_index;
  return std::nullopt;
}

// Re-pitches voice 0 at its harsh contacts between voice 1 and the melody.
void repair_quartal_2v_both_harshness(Voices& voices, std::span<const HarshContact> contacts,
                                      const LateInlineRepairArgs& args) {
  if (voices.size() < 2) return;
  const auto scale = scale_classes(args);
  const auto& rc = args.rangeContext;
  for (const HarshContact& c : contacts) {
    const std::size_t i = c.noteIndex;
    if (c.voiceIndex != 0) continue;
    const std::vector<double>* entry = chord_entry(args, i);
    if (!entry || i >= args.melodyNotes.size()) continue;
    const auto n0 = note_index_at_melody_note(voices[0], args.melodyNotes, i);
    const auto n1 = note_index_at_melody_note(voices[1], args.melodyNotes, i);
    if (!n0 || !n1) continue;
    // Pitches are read afresh for each contact, so a second contact on the same note starts from
    // the pitch the first one left.
    const double p0 = voices[0].notes[*n0].pitch;
    const double p1 = voices[1].notes[*n1].pitch;
    const double m = args.melodyNotes[i].pitch;
    // Voice 0 is moved only if it already lies strictly between voice 1 and the melody; the search
    // keeps that order.
    if (!(p1 < p0 && p0 < m)) continue;
    const auto keep = [&](double x) {
      // For whole semitones, the two interval tests together bar gaps of 1, 2, 6 and 11 under the
      // melody. Wider gaps than an octave are not tested for harshness.
      const double g = std::fabs(m - x);
      return p1 < x && x < m && x >= rc.harmonyMinPitchUpper && x <= rc.harmonyMaxAbove &&
             (!scale || contains(*scale, pitch_class(x))) && !(g <= 12 && class_is(g, {1, 6, 11})) &&
             !(g <= 5 && class_is(g, {1, 2, 10, 11}));
    };
    // Closeness to a gap of 7, 8, 9 or 12 outweighs a small move. For melody 72, old pitch 66,
    // voice 1 at 55 and classes 0, 4, 7, pitch 64 costs 2.4, 60 costs 7.2 and 67 costs 17.2, so 64
    // wins if range and scale allow it.
    const auto cost = [&](double x) {
      const double g = std::fabs(m - x);
      return 8 * nearest_distance(g, {7, 8, 9, 12}) + 1.2 * std::fabs(x - p0);
    };
    if (const auto best = best_placement(distinct_normalized(*entry), std::floor(p0 / 12), keep, cost))
      voices[0].notes[*n0].pitch = *best;
  }
}

// Re-pitches voice 2 at its harsh contacts under voice 0 and the melody.
void repair_smooth_pop_3v_above_harshness(Voices& voices, std::span<const HarshContact> contacts,
                                          const LateInlineRepairArgs& args) {
  if (voices.size() < 3) return;
  const auto scale = scale_classes(args);
  const auto& rc = args.rangeContext;
  const double ceiling = output_adapter_range_policy::get_voice_max_pitch(rc, VoiceDir::Below, 2);
  for (const HarshContact& c : contacts) {
    const std::size_t i = c.noteIndex;
    if (i >= args.melodyNotes.size() || c.voiceIndex != 2) continue;
    const auto n0 = note_index_at_melody_note(voices[0], args.melodyNotes, i);
    const auto n2 = note_index_at_melody_note(voices[2], args.melodyNotes, i);
    const std::vector<double>* entry = chord_entry(args, i);
    if (!n0 || !n2 || !entry) continue;
    const double p0 = voices[0].notes[*n0].pitch;
    const double p2 = voices[2].notes[*n2].pitch;
    const double m = args.melodyNotes[i].pitch;
    // The upper bounds are the melody, voice 0 and the range ceiling, whichever is lowest. A gap
    // of 2 is not barred here, but being 5 away from the nearest preferred gap it costs 60 before
    // the move is added.
    const auto keep = [&](double x) {
      const double g = std::fabs(m - x);
      return x < m && x < p0 && x >= rc.harmonyMinPitchBass && x <= ceiling &&
             (!scale || contains(*scale, pitch_class(x))) && !(g <= 12 && class_is(g, {1, 6, 11}));
    };
    const auto cost = [&](double x) {
      const double g = std::fabs(m - x);
      return 12 * nearest_distance(g, {7, 8, 9, 10, 12}) + 1.2 * std::fabs(x - p2);
    };
    // The search is centred 8 semitones under the melody, not on the old pitch, so a voice that
    // sits far off can still be brought back near it. Melody 60 gives octave 4, and class 4 is
    // then tried at 28, 40, 52 and 64.
    if (const auto best = best_placement(distinct_normalized(*entry), std::floor((m - 8) / 12), keep, cost))
      voices[2].notes[*n2].pitch = *best;
  }
}

// Re-pitches both voices under melody notes of 43 or lower that leave the scale.
void rescue_sixths_2v_below_low_melody(Voices& voices, const LateInlineRepairArgs& args) {
  if (voices.size() < 2 || !args.scalePitchClasses || !args.chordPitchClassesByPosition) return;
  const std::vector<double> scale = distinct_normalized(*args.scalePitchClasses);
  for (std::size_t i = 0; i < args.melodyNotes.size(); ++i) {
    const auto n0 = note_index_at_melody_note(voices[0], args.melodyNotes, i);
    const auto n1 = note_index_at_melody_note(voices[1], args.melodyNotes, i);
    if (!n0 || !n1) continue;
    // One voice outside the scale is enough for both to be placed anew; if both are inside, the
    // position is left as it is.
    if (contains(scale, pitch_class(voices[0].notes[*n0].pitch)) &&
        contains(scale, pitch_class(voices[1].notes[*n1].pitch)))
      continue;
    const double m = args.melodyNotes[i].pitch;
    const std::vector<double>* chord = chord_entry(args, i);
    if (!chord || !(m <= 43)) continue;
    // The chord's values are compared as they stand, not reduced to classes.
    const auto fits = [&](double x) { return contains(scale, pitch_class(x)) && contains(*chord, pitch_class(x)); };
    // The break below leaves only the inner loop, so this flag keeps the second sixth from
    // overwriting a pair already found.
    bool done = false;
    // The larger sixth is tried first. Under melody 43 with the C major scale and chord 7, 11, 2,
    // pitch 34 is out of scale, 35 fits, 32 fails and 31 fits, giving 35 and 31.
    for (const double a : {m - 9, m - 8}) {
      if (done || !(a < m && a >= 31 && fits(a))) continue;
      for (const double b : {a - 3, a - 4, a - 5}) {
        // Both pitches are written together once a whole pair fits, so a sixth without a partner
        // changes nothing.
        if (b >= 28 && b < a && b < m && fits(b)) {
          voices[0].notes[*n0].pitch = a;
          voices[1].notes[*n1].pitch = b;
          done = true;
          break;
        }
      }
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_late_inline_repairs
