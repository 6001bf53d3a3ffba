/*
 * For two presets, re-pitches the harmony voices onto chord tones: closer to the melody at level
 * "hug", farther from it at other levels except "normal" and empty. Each position is handled on
 * its own: it builds a list of pitch classes with one entry per voice to move, then take hands
 * them out, first to the voices below the melody and then to those above, aiming for gaps of at
 * least 3 semitones. If the mean distance to the melody ends up changing the wrong way, the whole
 * position gets its old pitches back.
 */
#include "adapter/output_adapter_closeness_register_shift.hpp"

#include <algorithm>
#include <cmath>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/defaults.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_closeness_register_shift {

namespace {

using output_adapter_types::OutputHarmonyVoice;

using pitch_arithmetic::pitch_class;

// The placements of class `pc` between `low` and `high` inside 0..127: the
// lowest and the highest, or none.
std::optional<std::pair<double, double>> placements(double pc, double low, double high) {
  low = std::max(low, 0.0);
  high = std::min(high, 127.0);
  if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(pc)) return std::nullopt;
  // Rounds inward to the nearest octaves of pc. Class 4 in 50 to 70 gives 52 and 64; in 53 to 60
  // it gives 64 and 52, which are out of order and so mean that no octave fits.
  const double lowest = pc + 12.0 * std::ceil((low - pc) / 12.0);
  const double highest = pc + 12.0 * std::floor((high - pc) / 12.0);
  if (!(lowest <= highest)) return std::nullopt;
  return std::make_pair(lowest, highest);
}

// Picks a target for one voice and removes it from the list.
std::optional<double> take(std::vector<double>& targets, bool want_highest, double low, double high) {
  // Erasing the pick means one list entry serves one voice. When nothing fits, the list is left
  // whole for the next voice.
  const auto pick = pick_extreme(targets, want_highest, low, high);
  if (!pick) return std::nullopt;
  targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(pick->index));
  return pick->pitch;
}

}  // namespace

std::optional<double> third_of(std::string_view quality) {
  if (quality == "major" || quality == "augmented") return 4;
  if (quality == "minor" || quality == "diminished") return 3;
  return std::nullopt;
}

std::optional<double> fifth_of(std::string_view quality) {
  if (quality == "major" || quality == "minor") return 7;
  if (quality == "diminished") return 6;
  if (quality == "augmented") return 8;
  return std::nullopt;
}

// Compares the classes by their best octave in the range, not by list order; on a tie the earlier
// entry wins. The index refers to the caller's list, so take can erase that entry.
std::optional<Placement> pick_extreme(std::span<const double> pitch_classes, bool want_highest, double low,
                                      double high) {
  std::optional<Placement> best;
  for (std::size_t i = 0; i < pitch_classes.size(); ++i) {
    const auto range = placements(pitch_class(pitch_classes[i]), low, high);
    if (!range) continue;
    const double candidate = want_highest ? range->second : range->first;
    if (!best || (want_highest ? candidate > best->pitch : candidate < best->pitch)) best = Placement{i, candidate};
  }
  return best;
}

bool clashes_with_melody(std::span<const double> pitch_classes, double melody_pitch_class) {
  for (const double v : pitch_classes) {
    // Folds the distance so that both directions count: classes 11 and 0 are 11 apart, which folds
    // to 1, a semitone. A fold of 6 is a tritone.
    const double d = jsmath::js_rem12(std::abs(v - melody_pitch_class));
    const double folded = std::min(d, 12 - d);
    if (folded == 1 || folded == 6) return true;
  }
  std::vector<double> set = {melody_pitch_class};
  for (const double v : pitch_classes)
    if (std::find(set.begin(), set.end(), v) == set.end()) set.push_back(v);
  const auto has = [&](double x) { return std::find(set.begin(), set.end(), x) != set.end(); };
  // Looks for three classes stacked in major thirds, such as 0, 4 and 8, with the melody's class
  // counted in the set.
  for (const double a : set)
    if (has(pitch_class(a + 4)) && has(pitch_class(a + 8))) return true;
  return false;
}

bool closeness_control_enabled() { return !defaults::switches::no_closeness(); }

bool closeness_fix_ab_enabled() { return defaults::switches::closeness_fix_ab(); }

void run_output_adapter_closeness_register_shift_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                      const ClosenessRegisterShiftArgs& args) {
  // Moves note pitches onto chord tones nearer to or farther from the melody, position by position.
  if (!(args.preset == "basic-triads" || args.preset == "smooth-pop-chords")) return;
  const std::string_view level = args.closenessLevel;
  if (level.empty() || level == "normal" || args.melodyNotes.empty() || voices.empty()) return;
  if (!args.chordRoots || !args.chordQualities) return;
  const auto roots = *args.chordRoots;
  const auto qualities = *args.chordQualities;
  const bool hug = level == "hug";
  // The shortest part sets the length, so notes[p] exists in each voice below. One voice without
  // notes leaves the pass with nothing to do.
  std::size_t n = args.melodyNotes.size();
  for (const auto& v : voices) n = std::min(n, v.notes.size());
  const double floor = args.harmonyMinPitchBass.value_or(0);
  const double ceiling = args.limit.value_or(108);
  const auto voice_ceiling = [&](std::size_t v, std::string_view side) {
    return args.voiceCeilingCallback ? args.voiceCeilingCallback(v, side) : 127.0;
  };

  for (std::size_t p = 0; p < n; ++p) {
    const double m = args.melodyNotes[p].pitch;
    if (p >= roots.size() || p >= qualities.size() || !roots[p] || !qualities[p]) continue;
    const auto third = third_of(*qualities[p]);
    const auto fifth = fifth_of(*qualities[p]);
    if (!third || !fifth) continue;
    const double r = *roots[p];
    const double R = pitch_class(r);
    const double T = pitch_class(*third + r);
    const double F = pitch_class(*fifth + r);
    // A NaN bound drops out.
    const double low = std::isnan(floor) ? m - 24 : std::max(m - 24, floor);
    // The window is two octaves either side of the melody, cut by the limits: with the defaults,
    // melody 72 gives 48 to 96 and melody 90 gives 66 to 108.
    const double high = std::isnan(ceiling) ? m + 24 : std::min(m + 24, ceiling);

    std::vector<std::size_t> entries;  // voice order
    std::vector<std::size_t> below;
    std::vector<std::size_t> above;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      const double pitch = voices[v].notes[p].pitch;
      // A voice in unison with the melody is neither moved nor counted in the mean distances.
      if (pitch == m) continue;
      entries.push_back(v);
      if (pitch < m) below.push_back(v);
      if (pitch > m) above.push_back(v);
    }
    if (entries.empty()) continue;
    const auto pitch_of = [&](std::size_t v) { return voices[v].notes[p].pitch; };
    // Both lists run outward from the melody. The loops below rely on this: forward walks start
    // beside the melody, reverse walks at the outermost voice.
    tsr::stable_sort_by_key_nan_last(below, pitch_of, true);
    tsr::stable_sort_by_key_nan_last(above, pitch_of);

    const double mpc = pitch_class(m);
    // Prefers chord tones the melody lacks, then repeats root, third, fifth until there is one per
    // voice. Classes 0, 4, 7 under a melody of class 4 give 0, 7, 0, 4 for four voices and 0, 7
    // for two.
    std::vector<double> targets;
    for (const double c : {R, T, F})
      if (c != mpc) targets.push_back(c);
    const double cycle[3] = {R, T, F};
    for (std::size_t k = 0; targets.size() < entries.size(); ++k) targets.push_back(cycle[k % 3]);
    targets.resize(entries.size());
    // On a clash the voices keep their own pitch classes, so they can trade classes and change
    // octave but gain no new chord tone.
    if (clashes_with_melody(targets, mpc)) {
      targets.clear();
      for (const std::size_t v : entries) targets.push_back(pitch_class(pitch_of(v)));
    }

    std::vector<double> saved;
    double before = 0;
    for (const std::size_t v : entries) {
      saved.push_back(pitch_of(v));
      before += std::abs(pitch_of(v) - m);
    }
    before /= static_cast<double>(entries.size());

    if (hug) {
      // Packs downward from the melody. With melody 72, targets 4 and 7 and low 48, the first
      // voice takes 67 and the next, capped at 64, takes 64. A voice that finds no place keeps its
      // pitch, and the next one is measured from there.
      double prev = m;
      for (const std::size_t v : below) {
        const auto got = take(targets, true, low, std::min(prev - 3, voice_ceiling(v, "below")));
        if (got) voices[v].notes[p].pitch = *got;
        prev = got ? *got : pitch_of(v);
      }
    } else if (args.closenessFixAb) {
      // Spreads downward with each voice at most an octave under the one before, except the last,
      // which may drop to low. The same targets give 64, then 55.
      double prev = m;
      for (std::size_t k = 0; k < below.size(); ++k) {
        const std::size_t v = below[k];
        const double lo = k + 1 == below.size() ? low : std::max(prev - 12, low);
        const auto got = take(targets, false, lo, std::min(prev - 3, voice_ceiling(v, "below")));
        if (got) voices[v].notes[p].pitch = *got;
        prev = got ? *got : pitch_of(v);
      }
    } else {
      // Starts from the lowest voice and stacks upward from the bottom of the window: the same
      // targets give 52, then 55.
      double bound = low;
      for (auto it = below.rbegin(); it != below.rend(); ++it) {
        const auto got = take(targets, false, bound, std::min(m - 3, voice_ceiling(*it, "below")));
        if (got) voices[*it].notes[p].pitch = *got;
        bound = (got ? *got : pitch_of(*it)) + 3;
      }
    }
    if (hug) {
      // Mirrors the walk below, using the targets the lower voices left over.
      double prev = m;
      for (const std::size_t v : above) {
        const auto got = take(targets, false, prev + 3, std::min(high, voice_ceiling(v, "above")));
        if (got) voices[v].notes[p].pitch = *got;
        prev = got ? *got : pitch_of(v);
      }
    } else {
      // Fills from the outermost voice inward, so the top voice gets the highest place and the
      // next must stay 3 under it.
      double bound = high;
      for (auto it = above.rbegin(); it != above.rend(); ++it) {
        const auto got = take(targets, true, m + 3, std::min(bound, voice_ceiling(*it, "above")));
        if (got) voices[*it].notes[p].pitch = *got;
        bound = (got ? *got : pitch_of(*it)) - 3;
      }
    }

    double after = 0;
    for (const std::size_t v : entries) after += std::abs(pitch_of(v) - m);
    after /= static_cast<double>(entries.size());
    // The small tolerance ignores rounding noise, and an unchanged mean keeps the new pitches. The
    // restore covers all the moved voices together, since undoing one alone could break the
    // spacing.
    const bool wrong_way = hug ? after > before + 1e-9 : after < before - 1e-9;
    if (wrong_way)
      for (std::size_t k = 0; k < entries.size(); ++k) voices[entries[k]].notes[p].pitch = saved[k];
  }
}

}  // namespace harmony_core::engine::output_adapter_closeness_register_shift
