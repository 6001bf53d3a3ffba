#include "families/pedal_bass/output_adapter_pedal_bass_sonority.hpp"

#include <algorithm>
#include <cmath>

namespace harmony_core::engine::output_adapter_pedal_bass_sonority {

namespace {

double pc(double p) { return std::fmod(std::fmod(p, 12.0) + 12.0, 12.0); }

bool sounds_at(const types::Note& n, double t) { return n.start <= t && t < n.start + effective_duration(n); }

}  // namespace

double effective_duration(const types::Note& n) {
  return n.duration > 0 && std::isfinite(n.duration) ? n.duration : 1.0;
}

std::size_t find_active_note_index_at_time(std::span<const types::Note> notes, double t) {
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (sounds_at(notes[i], t)) return i;
  std::size_t best = 0;
  for (std::size_t i = 1; i < notes.size(); ++i)
    if (std::fabs(notes[i].start - t) < std::fabs(notes[best].start - t)) best = i;
  return best;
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
  std::vector<double> distinct;
  double total = 0;
  for (std::size_t i = 0; i < in.bass.size(); ++i) {
    const auto& n = in.bass[i];
    if (std::find(distinct.begin(), distinct.end(), n.pitch) == distinct.end()) distinct.push_back(n.pitch);
    if (i > 0) (n.pitch != in.bass[i - 1].pitch ? s.pitchChanges : s.repeatedPitches) += 1;
    const double d = effective_duration(n);
    total += d;
    s.longestDuration = std::max(s.longestDuration, d);
    if (d >= 2) s.longNotes += 1;
  }
  s.distinctPitches = static_cast<double>(distinct.size());
  s.meanDuration = total / s.bassNoteCount;
  const double T = pc(in.tonic.value_or(0.0));
  const double D = pc(T + 7);
  for (const auto& m : in.melody) {
    const double t = m.start;
    const auto& b = in.bass[find_active_note_index_at_time(in.bass, t)];
    if (!sounds_at(b, t)) {
      s.uncoveredOnsets += 1;
      continue;
    }
    const double I = pc(b.pitch);
    (I == T || I == D ? s.onPedalOnsets : s.offPedalOnsets) += 1;
    const double d = std::fabs(m.pitch - b.pitch);
    if (m.pitch <= 53 && d <= 14) {
      const double r = std::fmod(d, 12.0);
      const bool low = r == 1 || r == 2 || r == 10 || r == 11;
      if (low) s.lowClashOnsets += 1;
      if (r == 1 || r == 6 || r == 11) s.harshOnsets += 1;
      if (low) {
        const std::size_t j = find_active_note_index_at_time(in.melody, t);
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
