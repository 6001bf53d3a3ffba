#include "families/power_chords/output_adapter_power_chords_below_family.hpp"

#include <algorithm>
#include <cmath>

#include "families/intervals/interval_pass_support.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_power_chords_below_family {

using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;

// Moves harmony notes off the scale onto in-scale perfect intervals, then
// turns octaves into the fifth below or fourth above where the usual interval
// is off the scale.
void run_output_adapter_power_chords_diatonic_scale_lock_rescue(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                                const PowerChordsDiatonicScaleLockArgs& args) {
  if (!args.preset || *args.preset != "simple-harmony-octaves-fifths") return;
  if (voices.empty() || voices.size() > 2 || args.melodyNotes.empty()) return;
  const auto scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  if (!scale) return;
  const auto in_scale = [&](double p) { return contains(*scale, pc(p)); };
  const double floor = std::isnan(args.harmonyMinPitchBass) ? 35 : std::max(args.harmonyMinPitchBass, 35.0);
  constexpr double kCeiling = 105;
  constexpr double kIntervals[] = {5, 7, 12, 17, 19, 24, 29, 31, 36};
  std::size_t longest = 0;
  for (const auto& v : voices) longest = std::max(longest, v.notes.size());
  for (std::size_t j = 0; j < longest; ++j) {
    const OutputHarmonyVoice* first = nullptr;
    for (const auto& v : voices)
      if (j < v.notes.size()) {
        first = &v;
        break;
      }
    const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, j, first->notes[j].start);
    if (!in_scale(m)) continue;
    for (const bool below : {true, false}) {
      std::vector<std::pair<std::size_t, double>> on_side;
      for (std::size_t k = 0; k < voices.size(); ++k) {
        if (j >= voices[k].notes.size()) continue;
        const double x = voices[k].notes[j].pitch;
        if (below ? x < m : x > m) on_side.emplace_back(k, x);
      }
      if (on_side.empty() || std::all_of(on_side.begin(), on_side.end(), [&](const auto& e) { return in_scale(e.second); }))
        continue;
      std::stable_sort(on_side.begin(), on_side.end(),
                       [&](const auto& x, const auto& y) { return std::fabs(x.second - m) < std::fabs(y.second - m); });
      std::vector<double> taken;
      for (const auto& e : on_side)
        if (in_scale(e.second)) taken.push_back(e.second);
      for (const auto& [k, x] : on_side) {
        if (in_scale(x)) continue;
        std::vector<double> cands;
        for (const double d : kIntervals) {
          const double c = below ? m - d : m + d;
          if (c >= floor && c <= kCeiling && in_scale(c) && !contains(taken, c)) cands.push_back(c);
        }
        const double from = x;
        std::stable_sort(cands.begin(), cands.end(), [&](double a, double b) {
          const double da = std::fabs(a - from);
          const double db = std::fabs(b - from);
          if (da != db) return da < db;
          return std::fabs(a - m) < std::fabs(b - m);
        });
        if (cands.empty()) continue;
        voices[k].notes[j].pitch = cands.front();
        taken.push_back(cands.front());
      }
    }
  }
  for (std::size_t v = 0; v < voices.size(); ++v) {
    auto& notes = voices[v].notes;
    for (std::size_t w = 0; w < notes.size(); ++w) {
      const double m = interval_pass_support::melody_pitch_at(args.melodyNotes, w, notes[w].start);
      if (!in_scale(m)) continue;
      const double d = notes[w].pitch - m;
      if (d == 0 || std::fmod(std::fabs(d), 12) != 0) continue;
      const double s = d > 0 ? 1 : -1;
      const double usual = d > 0 ? 7 : 5;
      const double swap = d > 0 ? 5 : 7;
      if (in_scale(m + s * usual)) continue;
      const double c = m + s * swap;
      if (!in_scale(c) || c > kCeiling || c < floor) continue;
      bool neighbour = false;
      for (const long off : {-2L, -1L, 1L, 2L}) {
        const long idx = static_cast<long>(w) + off;
        if (idx < 0 || static_cast<std::size_t>(idx) >= notes.size()) continue;
        const auto& nb = notes[static_cast<std::size_t>(idx)];
        const double mn = interval_pass_support::melody_pitch_at(args.melodyNotes, static_cast<std::size_t>(idx), nb.start);
        const double dn = nb.pitch - mn;
        if (std::fmod(std::fabs(dn), 12) == usual && (s > 0 ? dn > 0 : dn < 0)) {
          neighbour = true;
          break;
        }
      }
      if (!neighbour) continue;
      bool sounded = false;
      for (std::size_t u = 0; u < voices.size(); ++u)
        if (u != v && w < voices[u].notes.size() && voices[u].notes[w].pitch == c) sounded = true;
      if (!sounded) notes[w].pitch = c;
    }
  }
}

std::vector<OutputHarmonyVoice> power_chords_diatonic_scale_lock_rescue_probe(
    const PowerChordsDiatonicScaleLockRescueProbeInput& in) {
  auto voices = in.voices;
  PowerChordsDiatonicScaleLockArgs args;
  if (in.preset) args.preset = *in.preset;
  if (in.melodyNotes) args.melodyNotes = *in.melodyNotes;
  if (in.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*in.scalePitchClasses);
  args.harmonyMinPitchBass = in.harmonyMinPitchBass;
  run_output_adapter_power_chords_diatonic_scale_lock_rescue(voices, voices.size(), args);
  return voices;
}

void run_output_adapter_power_chords_single_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const PowerChordsBelowArgs&) {
  TSR_PENDING("run_output_adapter_power_chords_single_below_finalization_passes");
}

void run_output_adapter_power_chords_pair_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>&, std::size_t, const PowerChordsBelowArgs&) {
  TSR_PENDING("run_output_adapter_power_chords_pair_below_finalization_passes");
}

}  // namespace harmony_core::engine::output_adapter_power_chords_below_family
