/*
 * Adjusts the finished harmony voices position by position, moving notes by whole octaves or onto
 * another chord class to correct their register. The four public passes are independent: each
 * checks preset, placement and voice count first, then edits pitches in place and leaves timing
 * alone. A pass computes how many positions the melody and its voices share and indexes only
 * within that count. Within a position, voices are handled one after another, and in the three
 * octave-moving passes later voices see what earlier ones became. When no acceptable octave
 * exists, the note keeps its pitch.
 */
#include "families/gospel/output_adapter_gospel_register_band.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_gospel_register_band {

namespace {

using output_adapter_types::OutputHarmonyVoice;

// The inner remainder can be negative for a negative pitch, so 12 is added and the sum reduced
// again: -1 becomes 11. Comparisons between classes below rely on this 0..11 form.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }

// |a - b| mod 12 folded to 0..6.
double interval_class(double a, double b) {
  // Folding makes a distance of 11 or 13 read as 1, so callers that test for 1 reject major
  // sevenths and minor ninths together with plain semitones.
  const double d = jsmath::js_rem12(std::fabs(a - b));
  if (std::isnan(d)) return 12 - d;
  return std::min(d, 12 - d);
}

bool is_gospel(const std::optional<std::string_view>& preset) { return preset && *preset == "gospel-voicings"; }

// Positions every given voice and the melody have.
std::size_t position_count(const std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                           std::span<const types::Note> melody) {
  // Starting from the melody length and shrinking to the shortest counted voice is what lets the
  // passes read notes[i] without a bounds test.
  std::size_t n = melody.size();
  for (std::size_t v = 0; v < voice_count && v < voices.size(); ++v) n = std::min(n, voices[v].notes.size());
  return n;
}

// The lowest value p + 12k (k >= 0) at or above `floor`; none when the
// numbers are too large for an octave step to count.
std::optional<double> up_to_floor(double p, double floor) {
  // The negated test also returns p unchanged when either number is NaN. Otherwise p = 10 with a
  // floor of 36 gives k = ceil(26 / 12) = 3 and a result of 46.
  if (!(floor > p)) return p;
  const double k = std::ceil((floor - p) / 12.0);
  const double x = p + 12.0 * k;
  if (x < floor) return std::nullopt;
  return x;
}

}  // namespace

// Called by the sub-bass pass with the melody as limit. For pitch 29, floor 36, limit 60 and an
// occupied 41, the first octave 41 clashes, and the next, 53, is returned. A NaN pitch gives none,
// so the caller leaves the note alone.
std::optional<double> lift_above_floor(std::span<const double> occupied, double pitch, double floor, double limit) {
  if (std::isnan(pitch)) return std::nullopt;
  auto start = up_to_floor(pitch, floor);
  if (!start) return std::nullopt;
  double p = *start;
  // Each occupied pitch and the limit block at most one octave step.
  for (std::size_t step = 0; step < occupied.size() + 2 && p < limit; ++step) {
    const bool clash = std::fabs(p - limit) <= 1 ||
                       std::any_of(occupied.begin(), occupied.end(), [&](double o) { return std::fabs(p - o) <= 1; });
    if (!clash) return p;
    p += 12;
  }
  // Reached when the octaves ran into the limit, for example 59 under a limit of 60: it clashes,
  // becomes 71 and ends the loop.
  return std::nullopt;
}

// At each position the pass finds the class ten semitones above the root, ranks the voices that
// may give up their note, and writes the first one that has an acceptable octave. At most one
// voice changes per position, so the pitches copied into `sounding` stay valid throughout the
// search.
void run_gospel_extension_color_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                     const GospelExtensionColorArgs& args) {
  // Moves one expendable voice onto the chord's minor seventh.
  if (!is_gospel(args.preset) || voice_count != 3 || voices.size() < 3) return;
  if (args.melodyNotes.empty() || !args.scalePitchClasses || args.scalePitchClasses->empty()) return;
  const std::size_t n = position_count(voices, 3, args.melodyNotes);
  if (n == 0 || !args.chordRoots) return;
  std::vector<double> scale;
  for (double s : *args.scalePitchClasses) scale.push_back(pc(s));
  const double floor = args.harmonyMinPitchBass.value_or(0.0);
  const auto& roots = *args.chordRoots;
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= roots.size() || !roots[i]) continue;
    const double m = args.melodyNotes[i].pitch;
    const double r = pc(*roots[i]);
    const double c = pc(r + 10);
    // The seventh has to belong to the scale: with a C major scale, root 7 gives class 5 and goes
    // on, while root 0 gives class 10 and is skipped.
    if (std::find(scale.begin(), scale.end(), c) == scale.end()) continue;
    std::vector<double> tones;
    if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size())
      for (double t : (*args.chordPitchClassesByPosition)[i]) tones.push_back(pc(t));
    std::optional<double> third;
    std::optional<double> fifth;
    for (double t : tones) {
      // Both classes lie in 0..11, so adding 12 keeps the difference positive before reduction.
      // The first listed tone 3 or 4 semitones above the root becomes the third, the first one 6
      // to 8 above it the fifth.
      const double up = jsmath::js_rem12(t - r + 12);
      if (!third && (up == 3 || up == 4)) third = t;
      if (!fifth && (up == 8 || up == 6 || up == 7)) fifth = t;
    }
    const double sounding[3] = {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    if (c == pc(m) || c == pc(sounding[0]) || c == pc(sounding[1]) || c == pc(sounding[2])) continue;
    // The lowest sounding voice is never replaced; on equal pitches the lower index counts as the
    // bass.
    std::size_t bass = 0;
    for (std::size_t v = 1; v < 3; ++v)
      if (sounding[v] < sounding[bass]) bass = v;
    std::vector<std::size_t> replaceable;
    for (std::size_t v = 0; v < 3; ++v) {
      if (v == bass) continue;
      if (third && fifth && pc(sounding[v]) == *third) continue;
      replaceable.push_back(v);
    }
    // The count includes the voice itself, so two or more means that the melody or another voice
    // also carries the class and it would survive the replacement.
    const auto doubled = [&](std::size_t v) {
      const double cls = pc(sounding[v]);
      int count = pc(m) == cls ? 1 : 0;
      for (double s : sounding)
        if (pc(s) == cls) ++count;
      return count >= 2;
    };
    // A voice on the fifth goes first, then one whose class is doubled. The stable sort leaves the
    // remaining ties in voice order.
    std::stable_sort(replaceable.begin(), replaceable.end(), [&](std::size_t a, std::size_t b) {
      if (fifth) {
        const bool fa = pc(sounding[a]) == *fifth;
        const bool fb = pc(sounding[b]) == *fifth;
        if (fa != fb) return fa;
      }
      return doubled(a) && !doubled(b);
    });
    for (std::size_t v : replaceable) {
      const double p = sounding[v];
      // Matters when no fifth was found, because otherwise voices on the third were already left
      // out above. The third may then be given up only if the melody or another voice still sounds
      // it.
      if (third && pc(p) == *third) {
        bool covered = pc(m) == *third;
        for (std::size_t o = 0; o < 3; ++o)
          if (o != v && pc(sounding[o]) == *third) covered = true;
        if (!covered) continue;
      }
      const bool below = m > p;
      const double ceiling = args.voiceCeilingCallback ? args.voiceCeilingCallback(v, below ? "below" : "above") : 127;
      const auto first = up_to_floor(c, floor);
      if (!first) continue;
      std::optional<double> kept;
      // Tries the octaves of the seventh upwards and keeps the one nearest the old pitch, the
      // lower one on a tie. With p = 55, class 5, floor 40 and melody 67, it rejects 41 for being
      // under 52, keeps 53 at distance 2, and stops at 65, which is 10 away.
      for (double x = *first; x <= ceiling; x += 12) {
        if (below && !(x < m)) break;  // every later candidate is above the melody too
        if (kept && x - p > std::fabs(*kept - p)) break;  // every later candidate is farther
        bool ok = x >= 52 && (below ? x < m : x > m) && interval_class(x, m) != 1;
        for (std::size_t o = 0; o < 3 && ok; ++o)
          if (o != v) ok = x != sounding[o] && interval_class(x, sounding[o]) != 1;
        if (ok && (!kept || std::fabs(x - p) < std::fabs(*kept - p))) kept = x;
        // For values so large that adding 12 no longer changes them, the loop would otherwise
        // never end.
        if (x + 12 == x) break;
      }
      if (kept) {
        voices[v].notes[i].pitch = *kept;
        break;
      }
    }
  }
}

void run_gospel_sub_bass_floor_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                    const GospelSubBassFloorArgs& args) {
  // Lifts the notes under the melody that sound below the floor by octaves.
  if (!is_gospel(args.preset) || !args.placement || (*args.placement != "both" && *args.placement != "below")) return;
  if (args.melodyNotes.empty() || voice_count < 2) return;
  const std::size_t count = std::min(voice_count, voices.size());
  const std::size_t n = position_count(voices, count, args.melodyNotes);
  if (n == 0) return;
  const double floor = args.floor.value_or(36.0);
  // The first `above` voices belong over the melody and are not touched: with "both" and a count
  // of 1, voice 0 is left out. With "below" every voice is a candidate.
  const double above = *args.placement == "both" ? args.aboveVoiceCount.value_or(1.0) : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double m = args.melodyNotes[i].pitch;
    std::vector<std::size_t> below;
    for (std::size_t k = 0; k < count; ++k)
      if (!(above > static_cast<double>(k)) && i < voices[k].notes.size()) below.push_back(k);
    std::stable_sort(below.begin(), below.end(), [&](std::size_t a, std::size_t b) {
      return voices[a].notes[i].pitch < voices[b].notes[i].pitch;
    });
    // Goes from the lowest note up, and `occupied` is rebuilt from the current pitches each time.
    // With melody 60, floor 36 and voices at 28 and 40, the 28 cannot take 40 and lands on 52.
    for (std::size_t k : below) {
      const double p = voices[k].notes[i].pitch;
      if (p >= floor) continue;
      std::vector<double> occupied;
      occupied.reserve(count + 1);
      occupied.push_back(m);
      for (std::size_t o : below)
        if (o != k) occupied.push_back(voices[o].notes[i].pitch);
      if (const auto x = lift_above_floor(occupied, p, floor, m)) voices[k].notes[i].pitch = *x;
    }
  }
}

void run_gospel_above_honor_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                 const GospelAboveHonorArgs& args) {
  // Moves a voice that sank under the melody back above it by octaves.
  if (!is_gospel(args.preset) || args.placement != "above" || args.melodyNotes.empty() || voice_count < 2) return;
  const std::size_t count = std::min(voice_count, voices.size());
  const std::size_t n = position_count(voices, count, args.melodyNotes);
  const double ceiling = args.ceiling.value_or(84.0);
  for (std::size_t i = 0; i < n; ++i) {
    // Only notes strictly under the melody are collected; a unison with it stays. The highest sunk
    // note is placed first and then counts as an obstacle for the rest.
    const double m = args.melodyNotes[i].pitch;
    std::vector<std::size_t> sunk;
    for (std::size_t v = 0; v < count; ++v)
      if (voices[v].notes[i].pitch < m) sunk.push_back(v);
    std::stable_sort(sunk.begin(), sunk.end(), [&](std::size_t a, std::size_t b) {
      return voices[a].notes[i].pitch > voices[b].notes[i].pitch;
    });
    for (std::size_t v : sunk) {
      const double p = voices[v].notes[i].pitch;
      std::vector<double> others;
      std::optional<double> lowest_upper;
      for (std::size_t o = 0; o < count; ++o) {
        if (o == v || i >= voices[o].notes.size()) continue;
        const double q = voices[o].notes[i].pitch;
        others.push_back(q);
        if (q > m && !std::isnan(q) && (!lowest_upper || q < *lowest_upper)) lowest_upper = q;
      }
      // The search starts at the next representable number above the melody, so a unison is not
      // offered: a 48 under melody 60 starts at 72, not 60.
      std::vector<double> cands;
      // Octaves of the voice's class above the melody, at most the ceiling (a few at most in MIDI range).
      const auto first = up_to_floor(pc(p), std::nextafter(m, std::numeric_limits<double>::infinity()));
      if (first)
        for (double x = *first; x <= ceiling && cands.size() < 16; x += 12)
          if (x > m) cands.push_back(x);
      // Under the lowest upper voice from the top down, then from it upwards.
      std::vector<double> order(cands.size());
      // Filling the gap between melody and lowest upper voice from the top keeps the voices close.
      // With melody 60, a sunk 52 and an upper voice at 77, the order is 76, 64; 76 is a semitone
      // from 77, so 64 is written.
      std::size_t at = 0;
      if (lowest_upper) {
        for (std::size_t k = cands.size(); k-- > 0;)
          if (cands[k] < *lowest_upper) order[at++] = cands[k];
        for (double x : cands)
          if (x >= *lowest_upper) order[at++] = x;
      } else {
        for (double x : cands) order[at++] = x;
      }
      for (double x : order) {
        if (!(std::fabs(x - m) > 1)) continue;
        if (std::any_of(others.begin(), others.end(), [&](double o) { return !(std::fabs(x - o) > 1); })) continue;
        voices[v].notes[i].pitch = x;
        break;
      }
    }
  }
}

void run_gospel_low_cluster_spread_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                        const GospelLowClusterSpreadArgs& args) {
  // Opens low close pairs above a low tune by lifting the upper note.
  if (!is_gospel(args.preset) || args.placement == "above" || args.melodyNotes.empty() || voice_count < 2) return;
  // The gate looks at the whole melody: one note under 45 opens the pass for every position,
  // including those where the tune is higher.
  double lowest = std::numeric_limits<double>::infinity();
  for (const auto& m : args.melodyNotes) lowest = std::min(lowest, m.pitch);
  if (!(lowest < 45)) return;
  const std::size_t count = std::min(voice_count, voices.size());
  const std::size_t n = position_count(voices, count, args.melodyNotes);
  const double ceiling = args.limit.value_or(84.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double m = args.melodyNotes[i].pitch;
    // Each round lifts one note and then rebuilds the sorted list, because the lift can change
    // which voices are neighbours.
    for (std::size_t rep = 0; rep < count; ++rep) {
      std::vector<std::size_t> upper;
      for (std::size_t v = 0; v < count; ++v)
        if (voices[v].notes[i].pitch > m) upper.push_back(v);
      std::stable_sort(upper.begin(), upper.end(), [&](std::size_t a, std::size_t b) {
        return voices[a].notes[i].pitch < voices[b].notes[i].pitch;
      });
      std::optional<std::size_t> h;
      // Takes the lowest neighbouring pair whose bottom note is at most 55 and whose gap is at
      // most 2, unisons included. With melody 40 and voices 50, 52 and 64, the 52 is chosen; 64 is
      // taken, so it goes to 76.
      for (std::size_t k = 0; k + 1 < upper.size(); ++k) {
        const double l = voices[upper[k]].notes[i].pitch;
        const double hp = voices[upper[k + 1]].notes[i].pitch;
        if (l <= 55 && hp - l <= 2) {
          h = upper[k + 1];
          break;
        }
      }
      if (!h) break;
      std::vector<double> occupied;
      occupied.reserve(count + 1);
      occupied.push_back(m);
      for (std::size_t v = 0; v < count; ++v)
        if (v != *h) occupied.push_back(voices[v].notes[i].pitch);
      bool written = false;
      // The occupied pitches block at most one octave step each.
      double x = voices[*h].notes[i].pitch + 12;
      for (std::size_t step = 0; step <= occupied.size() && x <= ceiling; ++step, x += 12) {
        if (std::all_of(occupied.begin(), occupied.end(), [&](double o) { return std::fabs(x - o) >= 2; })) {
          voices[*h].notes[i].pitch = x;
          written = true;
          break;
        }
      }
      // Without a free octave the next round would find the same pair again, so the position is
      // given up.
      if (!written) break;
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_gospel_register_band
