/*
 * Finds stacks whose lowest note lies under the melody and shares its pitch class, and moves that
 * note to the nearest chord root that fits. For each position it matches the stack with a melody
 * note and its root, sorts the three pitches, and lists the root's octaves with pitches_of_pc.
 * Roots that clash with the melody or the other two voices are dropped, and if none remains the
 * note stays.
 */
#include "families/basic_triads/output_adapter_basic_triads_bass_deshadow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_bass_deshadow {

using pitch_arithmetic::pitch_class;

std::vector<double> pitches_of_pc(double pc, double floor, double ceiling) {
  std::vector<double> out;
  if (!std::isfinite(pc)) return out;
  // The scan stays inside the MIDI range, so no bound makes it run away.
  double p = pitch_class(pc);
  // Jumps to the first octave at or over the floor: class 7 with floor 40 gives 7 + 12 * 3 = 43. A
  // floor beyond the range starts past 127 and yields an empty list.
  if (floor > p) p += 12 * std::ceil((std::min(floor, 128.0) - p) / 12);
  const double hi = std::min(ceiling, 127.0);
  while (hi >= p) {
    out.push_back(p);
    p += 12;
  }
  return out;
}

namespace {

bool harsh_class(double a, double b) {
  const double d = pitch_arithmetic::folded_distance(a, b);
  return d == 1 || d == 6 || d == 11;
}

}  // namespace

// Moves the lowest harmony note off the melody's pitch class onto the chord root.
void run_basic_triads_bass_deshadow_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                         std::size_t voice_count, const BasicTriadsBassDeshadowArgs& args) {
  if (!args.preset || (*args.preset != "basic-triads" && *args.preset != "gospel-voicings")) return;
  if (args.melodyNotes.empty() || voice_count != 3 || voices.size() < 3 || !args.chordRoots) return;
  const auto melody = args.melodyNotes;
  const auto roots = *args.chordRoots;
  // Voices with one note per melody note pair by index; others (one note per
  // chord segment) pair each note with the melody note sounding at its start.
  bool aligned = true;
  for (std::size_t v = 0; v < 3; ++v)
    aligned = aligned && output_adapter_note_lookup::index_aligned(voices[v].notes, melody);
  // The shortest voice bounds the loop, since one index reads all three.
  std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  if (aligned) n = std::min(n, melody.size());
  const double bass_floor = args.harmonyMinPitchBass.value_or(0.0);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t mi = i;
    if (!aligned) {
      const types::Note& partner = tune_lookup::tune_sounding_at(melody, voices[0].notes[i].start);
      // The subtraction gives a valid index only because the lookup returns a reference into the
      // melody itself, not to a copy.
      mi = static_cast<std::size_t>(&partner - melody.data());
    }
    if (mi >= roots.size() || !roots[mi]) continue;
    const double m = melody[mi].pitch;
    const double mpc = pitch_class(m);
    const double rpc = pitch_class(*roots[mi]);
    // A root of the melody's own class would only repeat the doubling.
    if (rpc == mpc) continue;
    std::array<std::pair<std::size_t, double>, 3> stack{};
    for (std::size_t v = 0; v < 3; ++v) stack[v] = {v, voices[v].notes[i].pitch};
    // The lowest pitch counts as the bass, whichever voice holds it; the stored index lets the
    // change go back to that voice.
    tsr::stable_sort_by_key_nan_last(stack, [](const auto& e) { return e.second; });
    const auto [b, p0] = stack[0];
    const double p1 = stack[1].second;
    const double p2 = stack[2].second;
    if (!(p0 < m) || pitch_class(p0) != mpc) continue;
    // Leaves at least 3 semitones to both the melody and the middle note. For melody 60 over 48,
    // 55 and 64, the ceiling is 52, so with root class 9 and floor 40 the bass moves from 48 to
    // 45.
    const double ceiling = std::min(m - 3, p1 - 3);
    std::optional<double> chosen;
    for (const double c : pitches_of_pc(rpc, bass_floor, ceiling)) {
      if (harsh_class(c, m) || harsh_class(c, p1) || harsh_class(c, p2)) continue;
      if (!chosen || std::fabs(c - p0) < std::fabs(*chosen - p0)) chosen = c;
    }
    if (chosen) voices[b].notes[i].pitch = *chosen;
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_bass_deshadow
