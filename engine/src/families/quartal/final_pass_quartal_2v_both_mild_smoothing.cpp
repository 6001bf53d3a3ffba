/*
 * Moves notes of one voice above and one voice below the melody when they form a mild interval
 * with it. For each position the apply function reads the melody pitch, builds the triad in force,
 * ranks nearby pitches with chord tones first and takes the first one that passes all tests. The
 * order of that list is the whole preference, as no cost is computed. Pitches change in place, so
 * the second voice is tested against the first voice's new pitch.
 */
#include "families/quartal/final_pass_quartal_2v_both_mild_smoothing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "families/quartal/quartal_shared.hpp"

namespace harmony_core::engine::final_pass_quartal_2v_both_mild_smoothing {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

// Root, third and fifth of the last chord state in force at t whose symbol is known.
std::vector<double> triad_at(const Quartal2vBothMildTensionSmoothingArgs& a, double t) {
  std::vector<double> triad;
  double reference = -std::numeric_limits<double>::infinity();
  const double tonic = a.tonic.value_or(0);
  for (const auto& s : a.chordStates) {
    const double start = s.position.value_or(0);
    // A state without a position counts as starting at 0, and of two states with the same start
    // the later one in the list wins. A symbol that can't be read leaves the earlier triad in
    // force; if none can be read, the triad stays empty.
    if (!(start <= t + 0.01 && start >= reference)) continue;
    const auto r = chord_metadata::chord_root_interval(s.chord);
    const auto q = chord_metadata::chord_quality(s.chord);
    if (!r || !q) continue;
    const double root = pc(tonic + *r);
    const bool minor = *q == "minor" || *q == "diminished";
    const double fifth = *q == "diminished" ? 6 : *q == "augmented" ? 8 : 7;
    triad = {root, pc(root + (minor ? 3 : 4)), pc(root + fifth)};
    reference = start;
  }
  return triad;
}

// Only close distances count: 2 and 6 are mild, while 14 is past both limits.
bool mild(double d) {
  const double r = interval_class(d);
  return (d <= 9 && (r == 2 || r == 10)) || (d <= 8 && r == 6);
}

}  // namespace

std::vector<double> chord_tone_first_candidates(double c, const std::vector<double>& chord_tones) {
  std::vector<double> pool;
  const double k = std::floor(c / 12);
  for (const double t : chord_tones)
    for (double j = -2; j <= 2; ++j) push_unique(pool, t + 12 * (k + j));
  for (const double d : {-1.0, 1.0, -2.0, 2.0, -3.0, 3.0, -4.0, 4.0, -5.0, 5.0, -7.0, 7.0, -12.0, 12.0})
    push_unique(pool, c + d);
  pool.erase(std::remove(pool.begin(), pool.end(), c), pool.end());
  const auto rank = [&](double x) { return contains(chord_tones, pc(x)) ? 0 : 1; };
  // For c = 62 and chord tones {0, 4, 7} the list starts 60, 64, 67, 55. Both 60 and 64 are 2
  // away, and the stable sort keeps 60 first because tone 0 was gathered first.
  std::stable_sort(pool.begin(), pool.end(), [&](double a, double b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return key_less(std::abs(a - c), std::abs(b - c));
  });
  return pool;
}

// Moves a voice a major second or a tritone from the melody to the first
// clean nearby pitch, chord tones first.
void apply_quartal_2v_both_mild_tension_smoothing(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                  const Quartal2vBothMildTensionSmoothingArgs& args) {
  if (!args.voiceSideCallback || args.melodyNotes.empty()) return;
  std::optional<std::size_t> a, b;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const bool below = args.voiceSideCallback(v);
    if (!below && !a) a = v;
    if (below && !b) b = v;
  }
  if (!a || !b) return;
  const std::size_t n = std::min(voices[*a].notes.size(), voices[*b].notes.size());
  const bool has_scale = args.scalePitchClasses && !args.scalePitchClasses->empty();
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[*a].notes[i].start;
    const double m = melody_pitch_at(args.melodyNotes, i, t);
    for (const auto& [s, o] : {std::pair{*a, *b}, std::pair{*b, *a}}) {
      const double w = voices[s].notes[i].pitch, p = voices[o].notes[i].pitch;
      if (!mild(std::abs(w - m))) continue;
      const auto pool = chord_tone_first_candidates(w, triad_at(args, t));
      const bool bass = args.bassVoiceIdx >= 0 && args.bassVoiceIdx == static_cast<double>(s);
      const double floor = bass ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
      // If no candidate passes, the note keeps its pitch.
      for (const double x : pool) {
        const bool below = args.voiceSideCallback(s);
        const double ceiling =
            args.voiceCeilingCallback ? args.voiceCeilingCallback(s, below) : std::numeric_limits<double>::infinity();
        if (below ? x >= m : x <= m) continue;
        if (x < floor || x > ceiling) continue;
        if (has_scale && !contains(*args.scalePitchClasses, pc(x))) continue;
        const double e = std::abs(x - m), q = interval_class(e);
        if (q == 1 || q == 11 || mild(e)) continue;
        if (x == p) continue;
        const double op = interval_class(std::abs(x - p));
        if (op == 1 || op == 11) continue;
        // Keeps the voices from crossing: the lower one must stay strictly under the upper one.
        if (s == *b ? x >= p : x <= p) continue;
        // In the low range, with the deeper note at 57 or less, the voices must be more than 2
        // semitones apart.
        if (std::min(x, p) <= 57 && std::abs(x - p) <= 2) continue;
        voices[s].notes[i].pitch = x;
        break;
      }
    }
  }
}

}  // namespace harmony_core::engine::final_pass_quartal_2v_both_mild_smoothing
