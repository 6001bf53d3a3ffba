/*
 * Counts how a bass line sits under the melody: one loop over the bass gathers lengths and pitch
 * changes, a second finds the bass note under each melody onset and sorts the pair into on-pedal,
 * clashing or uncovered. Lookups run through time indexes built on effective durations, so a note
 * of zero or infinite length still spans 1.
 */
#include "families/pedal_bass/output_adapter_pedal_bass_sonority.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/output_adapter_note_index.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_pedal_bass_sonority {

namespace {

// The second reduction lifts negative remainders into 0 to under 12: -5 becomes 7.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

using output_adapter_note_index::NoteTimeIndex;

bool sounds_at(const types::Note& n, double t) { return n.start <= t && t < n.start + effective_duration(n); }

// The index that `find_active_note_index_at_time` asks: each note ends after its effective duration.
NoteTimeIndex active_index(std::span<const types::Note> notes) {
  std::vector<double> ends;
  ends.reserve(notes.size());
  for (const auto& n : notes) ends.push_back(n.start + effective_duration(n));
  return NoteTimeIndex(notes, ends);
}

// The fallback can return a note that is silent at t, or 0 for an empty line, so callers test the
// result before using it.
std::size_t active_note_index(const NoteTimeIndex& index, double t) {
  if (const auto first = index.first_overlapping(t, t, true)) return *first;
  return index.nearest_start(t).value_or(0);
}

// How many different pitches the line uses; NaN pitches never equal one another.
double distinct_pitch_count(std::span<const types::Note> notes) {
  std::vector<double> pitches;
  double nan = 0;
  for (const auto& n : notes) {
    // NaN is kept out of the sort, whose ordering it would break.
    if (std::isnan(n.pitch))
      nan += 1;
    else
      pitches.push_back(n.pitch);
  }
  std::sort(pitches.begin(), pitches.end());
  const auto unique = std::unique(pitches.begin(), pitches.end(), [](double a, double b) { return a == b; });
  return static_cast<double>(unique - pitches.begin()) + nan;
}

}  // namespace

double effective_duration(const types::Note& n) {
  return n.duration > 0 && std::isfinite(n.duration) ? n.duration : 1.0;
}

std::size_t find_active_note_index_at_time(std::span<const types::Note> notes, double t) {
  return active_note_index(active_index(notes), t);
}

PedalBassSonoritySummary summarize_pedal_bass_1v_below_sonority(const PedalBassSonorityInput& in) {
  PedalBassSonoritySummary s;
  s.melodyNoteCount = static_cast<double>(in.melody.size());
  s.bassNoteCount = static_cast<double>(in.bass.size());
  s.ratio = in.melody.empty() ? 0 : s.bassNoteCount / s.melodyNoteCount;
  if (in.bass.empty()) {
    s.uncoveredOnsets = s.melodyNoteCount;
    return s;
  }
  double total = 0;
  for (std::size_t i = 0; i < in.bass.size(); ++i) {
    const auto& n = in.bass[i];
    // The first note has no predecessor, so changes and repeats add up to one less than the notes.
    if (i > 0) (n.pitch != in.bass[i - 1].pitch ? s.pitchChanges : s.repeatedPitches) += 1;
    const double d = effective_duration(n);
    total += d;
    s.longestDuration = std::max(s.longestDuration, d);
    if (d >= 2) s.longNotes += 1;
  }
  s.distinctPitches = distinct_pitch_count(in.bass);
  s.meanDuration = total / s.bassNoteCount;
  const double T = pc(in.tonic.value_or(0.0));
  const double D = pc(T + 7);
  const NoteTimeIndex bass_index = active_index(in.bass);
  const NoteTimeIndex melody_index = active_index(in.melody);
  for (const auto& m : in.melody) {
    const double t = m.start;
    const auto& b = in.bass[active_note_index(bass_index, t)];
    if (!sounds_at(b, t)) {
      s.uncoveredOnsets += 1;
      continue;
    }
    const double I = pc(b.pitch);
    (I == T || I == D ? s.onPedalOnsets : s.offPedalOnsets) += 1;
    const double d = std::fabs(m.pitch - b.pitch);
    // A melody at 50 over a bass at 39 is 11 apart and counts as both low clash and harsh; 6 apart
    // is harsh alone, 14 reduces to 2 and is a clash alone.
    if (m.pitch <= 53 && d <= 14) {
      const double r = jsmath::js_rem12(d);
      const bool low = r == 1 || r == 2 || r == 10 || r == 11;
      if (low) s.lowClashOnsets += 1;
      if (r == 1 || r == 6 || r == 11) s.harshOnsets += 1;
      if (low) {
        // The lookup may land on an earlier melody note still sounding at t, whose chord then
        // decides. An empty chord counts nothing.
        const std::size_t j = active_note_index(melody_index, t);
        if (j < in.chordClassesByMelodyNote.size()) {
          const auto& chord = in.chordClassesByMelodyNote[j];
          if (!chord.empty() && std::find(chord.begin(), chord.end(), I) == chord.end()) s.lowOffChordClashes += 1;
        }
      }
    }
  }
  return s;
}

}  // namespace harmony_core::engine::output_adapter_pedal_bass_sonority
