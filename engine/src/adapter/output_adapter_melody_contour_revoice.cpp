/*
 * Walks the onsets in order and, where a voice repeats its pitch while the tune moves, picks a new
 * chord tone lying in the tune's direction. Held notes are recognised from a copy of the pitches
 * taken on entry, while distances, unisons and crossings are measured on the live voices, so a
 * later onset builds on what an earlier one wrote. A note with no passing candidate keeps its
 * pitch.
 */
#include "adapter/output_adapter_melody_contour_revoice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_melody_contour_revoice {

void run_melody_contour_revoice_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                     const ContourRevoiceArgs& args) {
  if (!args.enabled || args.melodyNotes.size() < 2 || voices.empty()) return;
  // Re-pitches a voice above the melody that holds while the tune moves, so it moves with the tune.
  std::size_t n = std::min(args.chordPitchClasses.size(), args.melodyNotes.size());
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n <= 1) return;

  std::vector<std::vector<double>> snapshot;
  for (const auto& v : voices) {
    std::vector<double> pitches;
    for (const auto& note : v.notes) pitches.push_back(note.pitch);
    snapshot.push_back(std::move(pitches));
  }

  for (std::size_t i = 1; i < n; ++i) {
    const double o = args.melodyNotes[i - 1].pitch;
    const double t = args.melodyNotes[i].pitch;
    const auto& chord = args.chordPitchClasses[i];
    if (o == t || chord.empty() || !(t >= 0 && t <= 127)) continue;  // pitch walks stay in 0..127
    const bool rises = t > o;
    for (std::size_t j = 0; j < voices.size(); ++j) {
      const double a = snapshot[j][i - 1];
      const double b = snapshot[j][i];
      // Entry pitches keep a long held run eligible: for 72, 72, 72 over a rising tune, moving the
      // second note to 76 still leaves the third marked as held, and it then climbs from 76.
      if (!(a > o && b > t && a == b)) continue;
      const double q = voices[j].notes[i - 1].pitch;
      if (!(q >= 0 && q <= 127)) continue;
      const double top = std::min(args.ceiling, 127.0);
      std::optional<double> best;
      for (const double pc_raw : chord) {
        if (!std::isfinite(pc_raw)) continue;
        const double pc = jsmath::js_rem12(jsmath::js_rem12(pc_raw) + 12.0);
        const double base = t + 3;
        // Finds the lowest pitch of the class strictly more than 3 above the tune: with t = 60,
        // class 4 gives 52, then 64, while class 3 gives 51, then 63, which only equals base, so
        // it goes on to 75.
        double g = pc + 12 * std::floor((base - pc) / 12);
        while (g <= base) g += 12;
        while (g < 0) g += 12;
        for (; g <= top; g += 12) {
          const bool taken = std::any_of(voices.begin(), voices.end(), [&](const auto& other) {
            return &other != &voices[j] && other.notes[i].pitch == g;
          });
          if (taken) continue;
          // The voice keeps its place among the other voices at the onset.
          const bool crosses = std::any_of(voices.begin(), voices.end(), [&](const auto& other) {
            // Another voice in unison at b blocks a move up, as x < b is false and x < g true, but
            // not a move down.
            const double x = other.notes[i].pitch;
            return &other != &voices[j] && ((x < b) != (x < g));
          });
          if (crosses) continue;
          const double d = g - q;
          if (rises ? !(d > 0) : !(d < 0)) continue;
          if (std::abs(d) > 12) continue;
          if (!best || std::abs(d) < std::abs(*best - q) || (std::abs(d) == std::abs(*best - q) && g < *best))
            best = g;
        }
      }
      if (best) voices[j].notes[i].pitch = *best;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_melody_contour_revoice
