/*
 * Two passes that rewrite the voices on one side of the melody, note by note, as a tighter stack.
 * The chord pass acts on a stack that is wide, built of fourths, without a triad or at odds with
 * the planned chord, and rebuilds it from the planned chord's tones. The compaction pass keeps the
 * classes already sounding and only draws them together. Both collect the side voices, build new
 * pitches by stepping away from the melody, reject results with a semitone clash, and write the
 * rest back so that the voices keep their order by height.
 */
#include "families/close_harmony/output_adapter_close_harmony_chord_revoice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"
#include "voicing/psychoacoustic_scoring.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_chord_revoice {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// Indexed by semitones above a candidate root: a sounding root adds 10, a fifth 5, a major third
// 3.
constexpr std::array<std::int64_t, 12> kRootWeights = {10, 0, 1, 0, 3, 0, 0, 5, 0, 0, 2, 0};

// NaN becomes 0 and values out of range saturate, because a plain cast of either would be
// undefined.
std::int64_t whole(double x) { return std::isnan(x) ? 0 : tsr::saturating_cast<std::int64_t>(x); }
// The C++ remainder keeps the sign, so 12 is added before the second one: -3 becomes 9.
std::int64_t mod12(std::int64_t x) { return ((x % 12) + 12) % 12; }
std::int64_t whole_pc(double x) { return whole(pitch_class(x)); }

// The interval class of two pitches, from their distance truncated to whole semitones.
std::int64_t interval_class(double a, double b) {
  // Folding to at most 6 makes one test cover several intervals: distances 1, 11 and 13 all give
  // class 1, which the passes treat as a clash.
  const std::int64_t r = mod12(whole(std::fabs(a - b)));
  return std::min(r, 12 - r);
}

// Semitones above the root.
struct Triad {
  double third;
  double fifth;
};
// A missing or unknown quality counts as major.
Triad triad_of(const std::optional<std::string>& quality) {
  if (quality == "diminished") return {3, 6};
  if (quality == "augmented") return {4, 8};
  if (quality == "minor") return {3, 7};
  return {4, 7};
}

// Bounds the position loops, so notes[i] exists in each counted voice. `count` must not exceed
// voices.size(); both passes clamp it first.
std::size_t shortest(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t count,
                     std::size_t melody) {
  std::size_t n = melody;
  for (std::size_t v = 0; v < count; ++v) n = std::min(n, voices[v].notes.size());
  return n;
}

// The voices whose pitch at `i` lies strictly on the side of m (above or below), in voice order.
std::vector<std::size_t> side_voices(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                     std::size_t count, std::size_t i, double m, bool above) {
  std::vector<std::size_t> out;
  for (std::size_t v = 0; v < count; ++v) {
    const double p = voices[v].notes[i].pitch;
    if (above ? p > m : p < m) out.push_back(v);
  }
  return out;
}

// k pitches stepped away from m one after another: each the nearest of the
// classes' next pitches (up to an octave from the one before, within the
// limit), highest first when going down and lowest first when going up.
// None when some step finds no pitch.
std::optional<std::vector<double>> step_away(double m, std::span<const double> classes, std::size_t k, bool up,
                                             double limit) {
  // Going down from m = 60 with classes {0, 4, 7} and limit 48, the first step may take 48, 52 or
  // 55 and picks 55, the next picks 52, the last 48. A fourth step would find nothing at or above
  // 48 and the whole result would be none.
  std::vector<double> out;
  double previous = m;
  for (std::size_t j = 0; j < k; ++j) {
    std::optional<double> chosen;
    for (const double q : classes) {
      for (int s = 1; s <= 12; ++s) {
        const double x = up ? previous + s : previous - s;
        // The match is exact, so the steps from a fractional pitch do not meet whole-numbered
        // classes.
        if (pitch_class(x) != q) continue;
        if (up ? x <= limit : x >= limit) {
          if (!chosen || (up ? x < *chosen : x > *chosen)) chosen = x;
        }
        // A class comes up once within twelve steps, so its scan ends at the first hit even if
        // that lies past the limit.
        break;
      }
    }
    if (!chosen) return std::nullopt;
    out.push_back(*chosen);
    previous = *chosen;
  }
  return out;
}

std::size_t distinct_classes(std::span<const double> pitches) {
  std::vector<double> pcs;
  for (const double p : pitches) add_unique(pcs, pitch_class(p));
  return pcs.size();
}

// Writes the new pitches (highest first) to the side voices by their old pitch, highest first.
void write_by_height(std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::vector<std::size_t> side,
                     std::size_t i, std::span<const double> highest_first) {
  // Sorting is finished before the first write, as its key reads the old pitches. Voices of equal
  // pitch keep their voice order. `highest_first` must hold a pitch for each side voice, which
  // holds because step_away is asked for exactly that many.
  tsr::stable_sort_by_key_nan_last(side, [&](std::size_t v) { return voices[v].notes[i].pitch; }, true);
  for (std::size_t j = 0; j < side.size(); ++j) voices[side[j]].notes[i].pitch = highest_first[j];
}

// Each sounding class is tried as the root of a major, minor, diminished or augmented triad, so
// inversions count: {0, 4, 9} passes with c = 9, whose third is 0 and fifth 4. Entries of S must
// lie in 0..11.
bool has_triad(const std::vector<std::int64_t>& S) {
  const auto in = [&S](std::int64_t x) { return std::find(S.begin(), S.end(), mod12(x)) != S.end(); };
  for (const std::int64_t c : S) {
    if ((in(c + 4) && in(c + 7)) || (in(c + 3) && in(c + 7)) || (in(c + 3) && in(c + 6)) || (in(c + 4) && in(c + 8))) {
      return true;
    }
  }
  return false;
}

// Whether the sounding stack names another chord than the planned one.
bool chord_mismatch(const std::vector<std::int64_t>& S, std::int64_t bass, double root, const std::optional<std::string>& quality,
                    std::span<const double> scale) {
  const std::int64_t stated = mod12(whole(root));
  const Triad t = triad_of(quality);
  const std::array<std::int64_t, 3> triad = {stated, mod12(stated + whole(t.third)), mod12(stated + whole(t.fifth))};
  const bool minorish = quality == "diminished" || quality == "minor";
  const std::int64_t stated_third = mod12(stated + (minorish ? 3 : 4));
  const auto in_s = [&S](std::int64_t x) { return std::find(S.begin(), S.end(), x) != S.end(); };
  // With neither the planned root nor its third sounding, the chord is off whatever the bass is.
  if (!in_s(stated) && !in_s(stated_third)) return true;
  // A bass inside the planned triad settles it as a match before any scoring.
  if (std::find(triad.begin(), triad.end(), bass) != triad.end()) return false;
  std::vector<std::int64_t> scale_classes;
  for (const double x : scale) scale_classes.push_back(mod12(whole(x)));
  const auto idx = [](std::int64_t x) { return static_cast<std::size_t>(x); };
  // Each class is scored as a possible root. With C major planned, S = {0, 4, 9}, bass 9 and the C
  // major scale, class 9 gets 10 + 5 + 10 + 2 = 27 and class 0 gets 10 + 3 + 2 = 15; 9 leads by
  // 12, so the stack counts as another chord.
  std::array<std::int64_t, 12> score{};
  for (std::int64_t c = 0; c < 12; ++c) {
    for (const std::int64_t s : S) score[idx(c)] += kRootWeights[idx(mod12(s - c))];
    if (c == bass) score[idx(c)] += 10;
    if (std::find(scale_classes.begin(), scale_classes.end(), c) != scale_classes.end()) score[idx(c)] += 2;
  }
  std::int64_t best = 0;
  for (std::int64_t c = 1; c < 12; ++c) {
    // A tie keeps the lower class, which has no effect on the result: the lead is then 0 and below
    // the 3 needed.
    if (score[idx(c)] > score[idx(best)]) best = c;
  }
  std::int64_t runner_up = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t c = 0; c < 12; ++c) {
    if (c != best) runner_up = std::max(runner_up, score[idx(c)]);
  }
  // A narrow lead is too ambiguous to overrule the planned chord.
  return best != stated && score[idx(best)] - runner_up >= 3;
}

}  // namespace

// Only positions with exactly three side voices and three distinct target
// tones can ever be rewritten: the new pitches lie within the octave next to
// the melody, where each target tone has one pitch, so a fourth side voice or
// a tone list of one or two finds no full stack. Widening this is a change of
// behaviour, not a fix.
void run_close_harmony_chord_revoice_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                          std::size_t voice_count, const CloseHarmonyChordRevoiceArgs& args) {
  // Rebuilds a wide, fourth-stacked, triadless or off-chord stack on one side as the closest chord stack at the melody.
  const std::size_t count = std::min(voice_count, voices.size());
  if (args.preset != "close-harmony" || (args.placement != "above" && args.placement != "below") ||
      args.melodyNotes.empty() || count < 3 || !args.chordRoots || !args.chordQualities) {
    return;
  }
  const bool above = args.placement == "above";
  const auto& roots = *args.chordRoots;
  const auto& qualities = *args.chordQualities;
  const double min_pitch = args.harmonyMinPitchBass.value_or(0);
  const double max_pitch = args.ceiling.value_or(127);
  const std::size_t N = shortest(voices, count, args.melodyNotes.size());
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= roots.size() || !roots[i]) continue;
    const double m = args.melodyNotes[i].pitch;
    const auto side = side_voices(voices, count, i, m, above);
    if (side.size() < 3) continue;
    const std::size_t k = side.size();
    // The melody is part of the stack, so with placement "above" it is the lowest tone and serves
    // as the bass.
    std::vector<double> stack{m};
    for (const std::size_t v : side) stack.push_back(voices[v].notes[i].pitch);
    tsr::stable_sort_by_key_nan_last(stack, [](double x) { return x; });
    const double old_span = stack.back() - stack.front();
    std::vector<std::int64_t> S;
    for (const double x : stack) {
      const std::int64_t c = whole_pc(x);
      if (std::find(S.begin(), S.end(), c) == S.end()) S.push_back(c);
    }
    const std::optional<std::string> quality = i < qualities.size() ? qualities[i] : std::nullopt;

    bool mismatch = false;
    // The planned chord is compared only when a scale is given; otherwise the other three triggers
    // decide.
    if (args.scalePitchClasses) {
      mismatch = chord_mismatch(S, whole_pc(stack.front()), *roots[i], quality, *args.scalePitchClasses);
    }
    int fourths = 0;
    for (std::size_t j = 1; j < stack.size(); ++j) fourths += stack[j] - stack[j - 1] == 5 ? 1 : 0;
    // One trigger is enough. 48, 53, 58, 63 has three gaps of 5 and qualifies; a stack within an
    // octave that holds a triad, has fewer than two fourths and fits the plan is left alone.
    if (!(old_span > 12 || fourths >= 2 || !has_triad(S) || mismatch)) continue;

    const double root_pc = pitch_class(*roots[i]);
    std::vector<double> tones;
    const auto& scale = args.scalePitchClasses;
    std::optional<std::size_t> j0;
    // With at least five scale tones and the root among them, the triad is taken from the scale by
    // skipping every other tone, and the stated quality is not used.
    if (scale && scale->size() >= 5) {
      for (std::size_t j = 0; j < scale->size(); ++j) {
        if (pitch_class((*scale)[j]) == root_pc) {
          j0 = j;
          break;
        }
      }
    }
    if (j0) {
      const std::size_t n = scale->size();
      // For the scale {0, 2, 4, 5, 7, 9, 11} and root 11, j0 = 6 and the indices wrap to 6, 1, 3,
      // giving 11, 2, 5. This relies on the scale being stored in ascending step order.
      for (const std::size_t j : {*j0, (*j0 + 2) % n, (*j0 + 4) % n}) add_unique(tones, pitch_class((*scale)[j]));
    } else {
      const Triad t = triad_of(quality);
      for (const double x : {root_pc, pitch_class(root_pc + t.third), pitch_class(root_pc + t.fifth)}) {
        add_unique(tones, x);
      }
    }

    std::optional<std::vector<double>> fresh;
    if (above) {
      // The octave next to the melody bounds the stack, tightened by the ceiling if that is lower;
      // a NaN ceiling leaves the octave alone.
      const double ceiling = std::isnan(max_pitch) ? m + 12 : std::min(m + 12, max_pitch);
      fresh = step_away(m, tones, k, true, ceiling);
      // Going up, step_away returns the lowest pitch first, while write_by_height expects the
      // highest first.
      if (fresh) tsr::stable_sort_by_key_nan_last(*fresh, [](double x) { return x; }, true);
    } else {
      const double floor = std::isnan(min_pitch) ? m - 12 : std::max(m - 12, min_pitch);
      fresh = step_away(m, tones, k, false, floor);
    }
    // A stack that dropped one of the chord's tones is not used.
    if (!fresh || distinct_classes(*fresh) < tones.size()) continue;

    std::vector<double> new_stack{m};
    new_stack.insert(new_stack.end(), fresh->begin(), fresh->end());
    tsr::stable_sort_by_key_nan_last(new_stack, [](double x) { return x; });
    const double new_span = new_stack.back() - new_stack.front();
    // A stack wider than the old one is accepted only to correct a mismatch, and then within an
    // octave.
    if (!(new_span <= old_span || (new_span <= 12 && mismatch))) continue;

    const double new_score = psychoacoustic_scoring::voicing_psychoacoustic_score(new_stack);
    // Only a low score needs comparing with the old stack. Against an old score of -40, a new -60
    // passes on a mismatch and fails without one, while -70 fails either way.
    if (new_score < -50) {
      const double old_score = psychoacoustic_scoring::voicing_psychoacoustic_score(stack);
      if (!(mismatch && new_score >= -68) && old_score > new_score) continue;
    }

    // Each new pitch is checked against the melody, then each neighbouring pair in the stack.
    bool clash = false;
    for (const double x : *fresh) clash = clash || interval_class(x, m) == 1;
    for (std::size_t j = 1; j < new_stack.size(); ++j) clash = clash || interval_class(new_stack[j], new_stack[j - 1]) == 1;
    if (clash) continue;
    write_by_height(voices, side, i, *fresh);
  }
}

void run_close_harmony_compaction_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                       std::size_t voice_count, const CloseHarmonyCompactionArgs& args) {
  // Re-stacks the sounding classes under the melody in close position where they spread over more than an octave.
  const std::size_t count = std::min(voice_count, voices.size());
  if (args.preset != "close-harmony" || args.placement != "below" || args.melodyNotes.empty() || count < 3) return;
  const double min_pitch = args.harmonyMinPitchBass.value_or(0);
  const std::size_t N = shortest(voices, count, args.melodyNotes.size());
  for (std::size_t i = 0; i < N; ++i) {
    const double m = args.melodyNotes[i].pitch;
    const auto below = side_voices(voices, count, i, m, false);
    if (below.size() < 3) continue;
    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    std::vector<double> P;
    for (const std::size_t v : below) {
      const double p = voices[v].notes[i].pitch;
      hi = std::max(hi, p);
      lo = std::min(lo, p);
      add_unique(P, pitch_class(p));
    }
    // The span covers the voices alone, without the melody, unlike the one in the chord pass.
    const double old_span = hi - lo;
    if (old_span <= 12) continue;
    // Only the lowest allowed pitch limits the steps here, so the stack may reach more than an
    // octave under the melody. With m = 72 and voices at 67, 52, 48, the classes 7, 4, 0 come back
    // as 67, 64, 60 and the span shrinks from 19 to 7.
    const auto fresh = step_away(m, P, below.size(), false, min_pitch);
    // step_away went down, so front minus back is the new span. It must be strictly smaller, and
    // each sounding class must survive.
    if (!fresh || !(fresh->front() - fresh->back() < old_span) || distinct_classes(*fresh) < P.size()) continue;
    bool clash = false;
    for (const double x : *fresh) clash = clash || interval_class(x, m) == 1;
    for (std::size_t j = 1; j < fresh->size(); ++j) clash = clash || interval_class((*fresh)[j], (*fresh)[j - 1]) == 1;
    if (clash) continue;
    write_by_height(voices, below, i, *fresh);
  }
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_chord_revoice
