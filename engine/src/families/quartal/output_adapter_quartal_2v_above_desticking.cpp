#include "families/quartal/output_adapter_quartal_2v_above_desticking.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "families/quartal/output_adapter_quartal_2v_above_cleanup.hpp"
#include "families/quartal/quartal_shared.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_quartal_2v_above_desticking {

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;
using output_adapter_quartal_2v_above_cleanup::ChordTimes;

// Pitch of note k of a reference line for a note starting at t: note k when
// the line reaches it, else the note starting nearest to t.
double line_pitch(const std::vector<types::Note>& line, std::size_t k, double t) {
  if (k < line.size()) return line[k].pitch;
  return melody_pitch_at(line, k, t);
}

using Triad = std::array<double, 3>;

// Root, third and fifth of a state's chord, or none.
std::optional<Triad> triad_of(const output_adapter_chord_metadata::MetaChordState& s, double tonic) {
  const auto r = chord_metadata::chord_root_interval(s.chord);
  const auto q = chord_metadata::chord_quality(s.chord);
  if (!r || !q) return std::nullopt;
  const double root = pc(*r + tonic);
  double third = root + 4, fifth = root + 7;
  if (*q == "minor") third = root + 3;
  else if (*q == "diminished") third = root + 3, fifth = root + 6;
  else if (*q == "augmented") fifth = root + 8;
  return Triad{root, pc(third), pc(fifth)};
}

// Root, third and fifth of the chord sounding at t, or none: searched in the
// index when every state has a start and the starts are in order, else read
// from all states (one without a start counts at any time).
std::optional<Triad> triad_at(const Quartal2vAboveDestickingArgs& a, const ChordTimes& index, double t) {
  const double tonic = a.tonic.value_or(0);
  if (index.ordered()) return index.find(t + 0.01, [&](const auto& s) { return triad_of(s, tonic); });
  std::optional<Triad> triad;
  std::optional<double> from;
  for (const auto& s : a.chordStates) {
    if (s.position && (*s.position > t + 0.01 || (from && *s.position < *from))) continue;
    const auto got = triad_of(s, tonic);
    if (!got) continue;
    triad = got;
    from = s.position;
  }
  return triad;
}

}  // namespace

// Breaks runs of three or more equal pitches in voice 1 by moving every
// second note from the third on to a sixth over the melody.
void run_output_adapter_quartal_2v_above_desticking_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                         const Quartal2vAboveDestickingArgs& args) {
  if (args.melodyNotes.empty() || args.preset != "quartal-voicings" || args.placement != "above" ||
      voices.size() != 2 || args.chordStates.empty())
    return;
  const std::vector<types::Note> melody(args.melodyNotes.begin(), args.melodyNotes.end());
  const std::vector<types::Note> upper = voices[0].notes;
  auto& line = voices[1].notes;
  const bool below = args.voiceSideCallback ? args.voiceSideCallback(1) : false;
  const double ceiling =
      args.voiceCeilingCallback ? args.voiceCeilingCallback(1, below) : std::numeric_limits<double>::infinity();
  const double floor = args.bassVoiceIdx.value_or(0) == 1 ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
  const bool has_scale = args.scalePitchClasses && !args.scalePitchClasses->empty();
  const ChordTimes chord_index = output_adapter_quartal_2v_above_cleanup::chord_times(args.chordStates);

  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = i;
    while (j + 1 < line.size() && line[j + 1].pitch == line[i].pitch) ++j;
    if (j - i + 1 >= 3 && !upper.empty()) {
      for (std::size_t k = i + 2; k <= j; k += 2) {
        const double t = line[k].start, p = line[k].pitch;
        const double m = line_pitch(melody, k, t), w = line_pitch(upper, k, t);
        std::vector<double> cands;
        const auto triad = triad_at(args, chord_index, t);
        if (triad) {
          const double o = std::floor(p / 12);
          for (const double c : *triad)
            for (double d = -2; d <= 2; ++d) push_unique(cands, c + 12 * (o + d));
        }
        for (const double d : {-2.0, 2.0, -3.0, 3.0, -4.0, 4.0, -5.0, 5.0, -7.0, 7.0, -1.0, 1.0, -12.0, 12.0})
          push_unique(cands, p + d);
        cands.erase(std::remove(cands.begin(), cands.end(), p), cands.end());
        const auto rank = [&](double x) { return triad && contains(*triad, pc(x)) ? 0 : 1; };
        std::stable_sort(cands.begin(), cands.end(), [&](double a, double b) {
          if (rank(a) != rank(b)) return rank(a) < rank(b);
          return key_less(std::abs(a - p), std::abs(b - p));
        });
        for (const double x : cands) {
          if (!(x > w)) continue;
          if (below ? !(x < m) : !(x > m)) continue;
          if (!(floor <= x && x <= ceiling)) continue;
          if (has_scale && !contains(*args.scalePitchClasses, pc(x))) continue;
          const double mk = jsmath::js_rem12(std::abs(x - m));
          if (mk != 8 && mk != 9) continue;
          const double wk = jsmath::js_rem12(std::abs(x - w));
          if (wk == 1 || wk == 11) continue;
          if (std::min(w, x) <= 57 && !(std::abs(x - w) > 2)) continue;
          line[k].pitch = x;
          break;
        }
      }
    }
    i = j + 1;
  }
}

}  // namespace harmony_core::engine::output_adapter_quartal_2v_above_desticking
