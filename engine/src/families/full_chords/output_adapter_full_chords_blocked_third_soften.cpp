/*
 * Looks at each melody note on a strong beat, collects the pitches sounding with it and asks the
 * shared blocker test whether the chord's third is exposed. If so, the voices on that third look
 * for the nearest root or fifth that passes the range, side, scale, unison and semitone checks.
 * The blocker test runs once per melody note, before its moves, while the checks for a later voice
 * already see the earlier voices' new pitches.
 */
#include "families/full_chords/output_adapter_full_chords_blocked_third_soften.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "families/full_chords/output_adapter_full_chords_chord_tone_integrity.hpp"
#include "harmony_core/types.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_full_chords_blocked_third_soften {

namespace {

using pitch_arithmetic::pitch_class;

// The harmony note of a voice that sounds with melody note i: note i when
// the voice keeps one note per melody note (`aligned`), else the note that
// the chord-tone integrity pass pairs with it by time.
std::optional<std::size_t> partner(const std::vector<types::Note>& notes, bool aligned,
                                   std::span<const types::Note> melody, std::size_t i) {
  if (aligned) return i;
  return output_adapter_full_chords_chord_tone_integrity::aligned_note_index(notes, melody[i]);
}

}  // namespace

// In semitones above the root; a quality of another name gives nothing and leaves the choice to
// the caller.
std::optional<double> fifth_interval(std::string_view quality) {
  if (quality == "major" || quality == "minor") return 7;
  if (quality == "augmented") return 8;
  if (quality == "diminished") return 6;
  return std::nullopt;
}

// Moves a voice holding a chord third that the melody blocks on a strong beat
// onto the nearest usable root or fifth on the same side of the melody.
void run_output_adapter_full_chords_blocked_third_soften_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                              std::size_t, const FullChordsBlockedThirdSoftenArgs& args) {
  if (!args.preset || *args.preset != "basic-triads" || voices.empty() || args.melodyNotes.empty()) return;
  if (!args.chordRoots || args.chordRoots->empty()) return;
  const auto& melody = args.melodyNotes;
  std::vector<double> scale;
  if (args.scalePitchClasses)
    for (const double s : *args.scalePitchClasses) scale.push_back(pitch_class(s));
  // The pass moves pitches only, so whether a voice keeps one note per
  // melody note holds for the whole pass.
  std::vector<bool> aligned;
  for (const auto& voice : voices) aligned.push_back(output_adapter_note_lookup::index_aligned(voice.notes, melody));
  for (std::size_t i = 0; i < melody.size(); ++i) {
    // Starts 0, 2, 4 and 6 pass; 1, 2.5 and a negative start such as -2, whose remainder stays -2,
    // do not.
    const double r = std::fmod(melody[i].start, 4.0);
    if (!(r == 0 || r == 2)) continue;
    if (i >= args.chordRoots->size() || !(*args.chordRoots)[i]) continue;
    if (!args.chordQualities || i >= args.chordQualities->size() || !(*args.chordQualities)[i]) continue;
    const std::string& quality = *(*args.chordQualities)[i];
    double third_iv = 0;
    if (quality == "major" || quality == "augmented") third_iv = 4;
    else if (quality == "minor" || quality == "diminished") third_iv = 3;
    else continue;
    const double root = *(*args.chordRoots)[i];
    const double root_pc = pitch_class(root);
    const double third_pc = pitch_class(root + third_iv);
    // Only the four known qualities get this far, so the fallback of 7 is not reached.
    const double fifth_pc = pitch_class(root + fifth_interval(quality).value_or(7));
    std::vector<double> chord_pcs;
    if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size())
      chord_pcs = (*args.chordPitchClassesByPosition)[i];
    else
      chord_pcs = {root_pc, third_pc, fifth_pc};
    std::vector<std::optional<std::size_t>> at(voices.size());
    std::vector<double> stack;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      at[v] = partner(voices[v].notes, aligned[v], melody, i);
      // An index past the voice's end is cleared, so the code below needs to test only whether
      // `at[v]` is set.
      if (at[v] && *at[v] < voices[v].notes.size()) stack.push_back(voices[v].notes[*at[v]].pitch);
      else at[v].reset();
    }
    const double M = melody[i].pitch;
    if (!chordal_melody_blockers::has_blocked_third_tritone_exposure(chord_pcs, stack, true, M, third_pc)) continue;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      if (!at[v]) continue;
      const double p = voices[v].notes[*at[v]].pitch;
      if (pitch_class(p) != third_pc) continue;
      std::vector<double> others;
      for (std::size_t u = 0; u < voices.size(); ++u)
        if (u != v && at[u]) others.push_back(voices[u].notes[*at[u]].pitch);
      const double o = std::floor(p / 12);
      // The side to keep. A voice in unison with the melody counts as above it.
      const bool below = p < M;
      std::optional<double> best;
      for (const double target : {root_pc, fifth_pc})
        for (int k = -2; k <= 2; ++k) {
          // Tries the tone in the voice's octave and two octaves either way. For p = 64 and root
          // 0, "major", k = 0 gives 60 and 67. Under a melody of 72 the 67 is nearer and wins;
          // under 65 it would cross the melody, so 60 remains.
          const double c = (o + k) * 12 + target;
          if (!(c >= 35 && c <= 84) || c == M || (c < M) != below) continue;
          // An empty scale allows every class.
          if (!scale.empty() && std::find(scale.begin(), scale.end(), pitch_class(c)) == scale.end()) continue;
          if (std::find(others.begin(), others.end(), c) != others.end()) continue;
          // All pairs are compared, not only those with the candidate, so a clash already present
          // between the melody and another voice rules out every candidate.
          std::vector<double> set{M, c};
          set.insert(set.end(), others.begin(), others.end());
          bool rub = false;
          for (std::size_t a = 0; a < set.size() && !rub; ++a)
            for (std::size_t b = a + 1; b < set.size() && !rub; ++b) {
              const double d = std::fabs(set[a] - set[b]);
              // True for distances of 1 and 13 semitones; 11 and 25 pass.
              rub = d <= 13 && jsmath::js_rem12(d) == 1;
            }
          if (rub) continue;
          // The strict comparison keeps the first of two equally near tones, and the root is tried
          // first: for p = 64 over root 0, "augmented", 60 beats 68.
          if (!best || std::fabs(c - p) < std::fabs(*best - p)) best = c;
        }
      // With no usable tone the voice keeps its third.
      if (best) voices[v].notes[*at[v]].pitch = *best;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_full_chords_blocked_third_soften
