/*
 * Scores how well a chord fits a group of melody notes. Each note's duration is scaled by its
 * place in the bar, and the weight landing on chord tones is divided by the total weight.
 */
#include "planning/melodic_chord_implication.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "harmony_core/jsmath.hpp"
#include "planning/chord_function_library.hpp"

namespace harmony_core::engine::melodic_chord_implication {

namespace cfl = chord_function_library;

namespace {

double bar_length_or_four(double beats_per_bar) { return beats_per_bar > 0 ? beats_per_bar : 4.0; }

}  // namespace

double strong_beat_weight(double beat, double beats_per_bar) {
  const double bar = bar_length_or_four(beats_per_bar);
  // The second fmod folds negative beats into the bar: beat -1 in a bar of 4 gives -1, then 3, and
  // stays 3.
  const double f = std::fmod(std::fmod(beat, bar) + bar, bar);
  if (std::fabs(f) < 1e-6) return 1.0;
  const bool even_bar = bar - 2 * std::trunc(bar / 2) == 0;
  if (even_bar && std::fabs(f - bar / 2) < 1e-6) return 0.7;
  if (std::fabs(f - jsmath::js_round(f)) < 1e-6) return 0.5;
  return 0.35;
}

double melodic_implication_score(std::span<const Note> notes, std::string_view chord, double tonic,
                                 double beats_per_bar) {
  if (notes.empty()) return 0;
  const double bar = bar_length_or_four(beats_per_bar);
  const std::vector<double> tones = cfl::get_chord_tones(chord, tonic);
  // Tones past the fourth never match, yet notes on them still add to the total and lower the
  // score.
  const std::size_t considered = std::min<std::size_t>(tones.size(), 4);
  double total = 0;
  double matched = 0;
  for (const Note& note : notes) {
    // A NaN duration stays NaN and poisons the total.
    const double duration = note.duration < 0 ? 0.0 : note.duration;
    const double w = duration * strong_beat_weight(note.start, bar);
    total += w;
    const double pc = cfl::normalize_pitch_class(note.pitch);
    if (std::find(tones.begin(), tones.begin() + static_cast<std::ptrdiff_t>(considered), pc) !=
        tones.begin() + static_cast<std::ptrdiff_t>(considered)) {
      matched += w;
    }
  }
  // With bar 4, a one-beat chord tone at 0 and a one-beat non-chord tone at 1 give 1.0 / 1.5,
  // about 0.67. A NaN total fails this test and yields 0.
  return total > 0 ? matched / total : 0;
}

}  // namespace harmony_core::engine::melodic_chord_implication
