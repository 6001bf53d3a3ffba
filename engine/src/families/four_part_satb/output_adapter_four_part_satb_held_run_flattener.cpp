#include "families/four_part_satb/output_adapter_four_part_satb_held_run_flattener.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "voicing/sonority_fit.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener {

namespace {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;
using sonority_fit::number_text;

double pitch_class(double x) { return jsmath::js_rem12(jsmath::js_rem12(x) + 12.0); }

bool contains(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }

struct Scan {
  const Voices& voices;
  const HeldRunFlattenerArgs& args;
  std::span<const std::vector<double>> chords;

  double melody_pitch(std::size_t i) const {
    const auto& mel = args.melodyNotes;
    if (i < mel.size()) return mel[i].pitch;
    const double t = voices.front().notes[i].start;
    std::size_t best = 0;
    for (std::size_t k = 1; k < mel.size(); ++k)
      if (std::fabs(mel[k].start - t) < std::fabs(mel[best].start - t)) best = k;
    return mel[best].pitch;
  }

  std::string chord_key(std::size_t i) const {
    if (i < chords.size() && !chords[i].empty()) {
      std::vector<double> classes;
      for (const double x : chords[i])
        if (!contains(classes, pitch_class(x))) classes.push_back(pitch_class(x));
      std::sort(classes.begin(), classes.end());
      std::string key;
      for (const double k : classes) key += (key.empty() ? "" : ",") + number_text(k);
      return key;
    }
    return "?" + std::to_string(i);
  }

  // The chord and triad tests of a target at position i.
  bool fits(std::size_t i, std::span<const double> target_classes) const {
    if (i < chords.size() && !chords[i].empty()) {
      std::vector<double> classes;
      for (const double x : chords[i]) classes.push_back(pitch_class(x));
      for (const double k : target_classes)
        if (!contains(classes, k)) return false;
    }
    const auto& roots = args.chordRoots;
    const auto& qualities = args.chordQualities;
    if (!roots || !qualities || i >= roots->size() || i >= qualities->size() || !(*roots)[i] || !(*qualities)[i])
      return true;
    const std::string& q = *(*qualities)[i];
    double third = 0;
    double fifth = 0;
    if (q == "major") third = 4, fifth = 7;
    else if (q == "minor") third = 3, fifth = 7;
    else if (q == "augmented") third = 4, fifth = 8;
    else if (q == "diminished") third = 3, fifth = 6;
    else return true;
    const double root = *(*roots)[i];
    const double triad[] = {pitch_class(root), pitch_class(root + third), pitch_class(root + fifth)};
    for (const double k : target_classes)
      if (!contains(triad, k)) return false;
    return true;
  }
};

struct Change {
  std::size_t voice;
  std::size_t position;
  double pitch;
};

}  // namespace

// Rewrites each held run (one melody pitch over one chord for three or more
// positions) to its most frequent voicing, kept only when the score does not rise.
void run_output_adapter_four_part_satb_held_run_flattener_pass(Voices& voices, std::size_t,
                                                               const HeldRunFlattenerArgs& args) {
  if (!args.chordPitchClassesByPosition || args.chordPitchClassesByPosition->empty()) return;
  if (args.preset != std::optional<std::string_view>("four-part-satb") || voices.size() < 2 ||
      args.melodyNotes.empty())
    return;
  const Scan scan{voices, args, *args.chordPitchClassesByPosition};
  std::size_t n = scan.chords.size();
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  if (n < 1) return;
  const auto score = [&] {
    return args.heldRunScoreCallback ? args.heldRunScoreCallback(voices, voices.size())
                                     : std::numeric_limits<double>::quiet_NaN();
  };
  const auto process = [&](std::size_t s, std::size_t q) {
    struct Tally {
      std::string key;
      std::vector<double> pitches;
      std::uint32_t count;
    };
    std::vector<Tally> tally;
    for (std::size_t p = s; p < q; ++p) {
      std::string key;
      std::vector<double> pitches;
      for (const auto& v : voices) {
        key += (pitches.empty() ? "" : ",") + number_text(v.notes[p].pitch);
        pitches.push_back(v.notes[p].pitch);
      }
      const auto it = std::find_if(tally.begin(), tally.end(), [&](const Tally& t) { return t.key == key; });
      if (it != tally.end()) ++it->count;
      else tally.push_back({std::move(key), std::move(pitches), 1});
    }
    if (tally.size() == 1) return;
    std::stable_sort(tally.begin(), tally.end(), [](const Tally& a, const Tally& b) { return a.count > b.count; });
    const std::vector<double>& target = tally.front().pitches;
    std::vector<double> target_classes;
    for (const double x : target) target_classes.push_back(pitch_class(x));
    const double baseline = score();
    // True when the attempt stands.
    const auto attempt = [&](std::size_t from, std::size_t to) {
      std::vector<Change> log;
      for (std::size_t i = from; i < to; ++i) {
        if (!scan.fits(i, target_classes)) continue;
        for (std::size_t j = 0; j < voices.size(); ++j)
          if (voices[j].notes[i].pitch != target[j]) {
            log.push_back({j, i, voices[j].notes[i].pitch});
            voices[j].notes[i].pitch = target[j];
          }
      }
      if (log.empty()) return true;
      if (!(score() > baseline)) return true;
      for (auto it = log.rbegin(); it != log.rend(); ++it) voices[it->voice].notes[it->position].pitch = it->pitch;
      return false;
    };
    if (!attempt(s, q) && q - s > 3) attempt(s + 1, q - 1);
  };
  std::size_t s = 0;
  for (std::size_t q = 1;; ++q) {
    const bool extends = q < n && scan.melody_pitch(q) == scan.melody_pitch(q - 1) &&
                         scan.chord_key(q) == scan.chord_key(q - 1);
    if (extends) continue;
    if (q - s >= 3) process(s, q);
    if (q >= n) return;
    s = q;
  }
}

}  // namespace harmony_core::engine::output_adapter_four_part_satb_held_run_flattener
