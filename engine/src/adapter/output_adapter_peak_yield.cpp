/*
 * Marks the highest melody notes of each phrase and, at those notes, drops harmony pitches that
 * sit above the melody to chord tones under it. compute_phrase_peaks yields one flag per melody
 * note; run_peak_yield_pass takes such flags through its arguments and rewrites only the pitch of
 * the notes it moves. Both work by note index, so melody, flags, chords and voices have to line up
 * position by position.
 */
#include "adapter/output_adapter_peak_yield.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_peak_yield {

std::vector<bool> compute_phrase_peaks(const std::vector<types::Note>& melody,
                                       const std::vector<std::size_t>& phrase_ends, double fallback_length) {
  const std::size_t len = melody.size();
  std::vector<bool> peaks(len, false);
  if (len == 0) return peaks;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // inclusive
  if (!phrase_ends.empty()) {
    std::vector<std::size_t> ends;
    for (const std::size_t e : phrase_ends)
      if (e < len) ends.push_back(e);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::size_t s = 0;
    // Ends are inclusive: with five notes, ends {1, 3} give the ranges 0-1, 2-3 and the tail 4-4.
    for (const std::size_t h : ends) {
      if (h < s) continue;
      ranges.emplace_back(s, h);
      s = h + 1;
    }
    if (s < len) ranges.emplace_back(s, len - 1);
  } else if (fallback_length > 0) {
    std::size_t s = 0;
    for (std::size_t i = 1; i <= len; ++i) {
      if (i == len || std::floor(melody[i].start / fallback_length) != std::floor(melody[s].start / fallback_length)) {
        ranges.emplace_back(s, i - 1);
        s = i;
      }
    }
  } else {
    ranges.emplace_back(0, len - 1);
  }
  for (const auto& [a, b] : ranges) {
    std::optional<double> top;
    for (std::size_t i = a; i <= b; ++i)
      if (!top || tsr::nan_last_less(*top, melody[i].pitch)) top = melody[i].pitch;
    // Ties all count, so a repeated top note is flagged at every occurrence in its range.
    for (std::size_t i = a; i <= b; ++i)
      if (melody[i].pitch == *top) peaks[i] = true;
  }
  return peaks;
}

void run_peak_yield_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, const PeakYieldArgs& args) {
  if (!args.enabled || args.melodyNotes.empty() || voices.empty()) return;
  // Moves harmony notes above the melody at its phrase peaks down under it, onto chord tones.
  std::size_t n = std::min({args.peaks.size(), args.chordPitchClasses.size(), args.melodyNotes.size()});
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& chord = args.chordPitchClasses[i];
    if (!args.peaks[i] || chord.empty()) continue;
    const double f = args.melodyNotes[i].pitch;
    if (!(f >= 0 && f <= 127)) continue;  // also ends on non-finite pitches
    for (std::size_t j = 0; j < voices.size(); ++j) {
      if (!(voices[j].notes[i].pitch > f)) continue;
      std::optional<double> best;
      for (const double raw : chord) {
        if (!std::isfinite(raw)) continue;
        const double pc = jsmath::js_rem12(jsmath::js_rem12(raw) + 12.0);
        // g becomes the lowest pitch of this class at or above f, so g - 12 lies strictly below
        // the melody and at most an octave away. With f = 72 and chord {0, 4, 7} the candidates
        // are 60, 64 and 67, and 67 wins; a second voice above 72 then finds 67 taken and gets 64.
        double g = pc + 12 * std::ceil((f - pc) / 12);
        while (g < f) g += 12;
        while (g - 12 >= f) g -= 12;
        const double candidate = g - 12;
        if (candidate < 21) continue;
        bool taken = false;
        for (std::size_t k = 0; k < voices.size(); ++k)
          if (k != j && voices[k].notes[i].pitch == candidate) taken = true;
        if (taken) continue;
        if (!best || candidate > *best) best = candidate;
      }
      // Without a free chord tone at 21 or higher the note stays above the melody.
      if (best) voices[j].notes[i].pitch = *best;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_peak_yield
