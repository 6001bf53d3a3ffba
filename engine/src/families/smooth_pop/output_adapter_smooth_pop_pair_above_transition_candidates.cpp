/*
 * Builds and filters the pitches that the transition pass may choose from. transition_pair_ceiling
 * sets the upper limit for a note, transition_relaxed uses that limit to decide whether the pair
 * may drop below the melody, and both results shape transition_voice_candidates and
 * transition_pair_filter. Strict mode demands clean intervals above the melody; relaxed mode
 * admits nearly everything within reach and leaves clashes to the costs. Lists are short, so
 * duplicates are found by linear search with exact equality.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

namespace {

using jsmath::js_max;
using jsmath::js_min;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::is_smooth_pop_compact_minor_third_upper_shell;
using output_adapter_smooth_pop_pair_above_shared::is_smooth_pop_extreme_top_tight_upper_rescue_pair;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

// The grid above the melody is periodic in pitch class and its clash rules
// end 8 semitones up, so four octaves of it answer every question asked of
// it; the bound also keeps a melody of -inf or far below the range finite.
constexpr int kGridSteps = 48;

// An absent scale lets every pitch pass.
bool in_scale(const TransitionFrame& f, double x) {
  return !f.scale || has_pitch_class(*f.scale, pitch_class(x));
}

bool one_of(double c, std::initializer_list<double> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

bool two_scale_pitches_above(const TransitionFrame& f, double m, double top) {
  return output_adapter_smooth_pop_pair_above_shared::two_scale_pitches_above(f.scale, m, top);
}

// The grid pitches up to `top` that are scale tones and do not clash with m.
std::vector<double> clean_grid(const TransitionFrame& f, double m, double top) {
  std::vector<double> out;
  for (int k = 1; k <= kGridSteps && m + k <= top; ++k) {
    const double x = m + k;
    if (in_scale(f, x) && !melody_harsh(x, m)) out.push_back(x);
  }
  return out;
}

// Preferred distances from the melody. The strict upper list starts at 7 to leave space for the
// lower voice, while the relaxed one also takes 4 and 5. The arrays are static so that the
// returned span stays valid.
std::span<const double> melody_table(PairRole role, bool relaxed) {
  static constexpr std::array<double, 7> kLower = {3, 4, 5, 7, 8, 9, 12};
  static constexpr std::array<double, 5> kUpper = {7, 8, 9, 12, 15};
  static constexpr std::array<double, 6> kLowerRelaxed = {3, 4, 5, 7, 9, 12};
  static constexpr std::array<double, 6> kUpperRelaxed = {4, 5, 7, 8, 9, 12};
  if (role == PairRole::Lower) return relaxed ? std::span<const double>(kLowerRelaxed) : std::span<const double>(kLower);
  return relaxed ? std::span<const double>(kUpperRelaxed) : std::span<const double>(kUpper);
}

// Counts different chord classes among both voices and the melody, so doubled notes count once and
// three slots are enough.
std::size_t covered_chord_tones(std::span<const double> pcs, double x, double y, double m) {
  std::array<double, 3> seen{};
  std::size_t count = 0;
  for (const double p : {pitch_class(x), pitch_class(y), pitch_class(m)}) {
    if (!has_pitch_class(pcs, p)) continue;
    if (std::find(seen.begin(), seen.begin() + count, p) != seen.begin() + count) continue;
    seen[count++] = p;
  }
  return count;
}

// The interval rules between the two voices of a pair above the melody.
bool clean_gap(std::span<const double> pcs, double m, double a, double b) {
  // For whole semitones, gaps of 4, 5 and 7 upwards pass. A gap of 3 needs the compact minor-third
  // shape, a gap of 2 the extreme-top one, and 1 and 6 fail.
  const double g = b - a;
  const double cg = jsmath::js_rem12(g);
  const bool rescue = is_smooth_pop_extreme_top_tight_upper_rescue_pair(pcs, m, a, b);
  if (!(g >= 3 || rescue)) return false;
  if (g <= 8 && one_of(cg, {1, 6, 11})) return false;
  if (g <= 6 && one_of(cg, {1, 2, 10, 11}) && !rescue) return false;
  if (g == 3 && !is_smooth_pop_compact_minor_third_upper_shell(pcs, m, a, b)) return false;
  return true;
}

}  // namespace

bool transition_in_scale(const TransitionFrame& f, double x) { return in_scale(f, x); }

std::vector<double> transition_clean_grid(const TransitionFrame& f, double m, double top) {
  return clean_grid(f, m, top);
}

std::size_t transition_covered_chord_tones(std::span<const double> pcs, double x, double y, double m) {
  return covered_chord_tones(pcs, x, y, m);
}

// An empty scale is treated like an absent one, otherwise it would reject every pitch. Values are
// folded to classes first, so 2 and 14 become a single entry.
std::optional<std::vector<double>> transition_scale_set(const std::optional<std::span<const double>>& scale) {
  if (!scale || scale->empty()) return std::nullopt;
  std::vector<double> out;
  for (const double s : *scale) {
    const double p = pitch_class(s);
    if (!has_pitch_class(out, p)) out.push_back(p);
  }
  return out;
}

// Semitone classes are harsh at any height, so 13 fails, while the tritone counts up to 8 and the
// whole tone up to 6, so 14 and 18 pass. The remainder keeps its sign: a pitch below the melody is
// never reported, and callers must test the side themselves.
bool melody_harsh(double x, double m) {
  const double d = x - m;
  const double c = jsmath::js_rem12(d);
  return c == 1 || c == 11 || (d <= 8 && c == 6) || (d <= 6 && (c == 2 || c == 10));
}

// Nearly flat for small moves, with jumps at 10 and 12 semitones: 7 costs 5.95, 10 costs 246.5 and
// 12 costs 1355.2.
double transition_leap_cost(double v) {
  if (v < 10) return 0.85 * v;
  if (v < 12) return 0.85 * v + 210 + 28 * (v - 9);
  return 0.85 * v + 1250 + 95 * (v - 11);
}

// Keeps the base ceiling if the clean pitches under it contain two more than 3 semitones apart
// without a clash. With a base of 84 and no scale, melody 78 leaves 81, 82 and 83, which are too
// close together, so the adaptive ceiling is tried.
double transition_pair_ceiling(const TransitionFrame& f, double m, double lower, double upper) {
  const double base = f.baseCeiling;
  if (base >= m + 1) {
    const std::vector<double> grid = clean_grid(f, m, base);
    for (std::size_t i = 0; i < grid.size(); ++i)
      for (std::size_t j = i + 1; j < grid.size(); ++j) {
        const double g = grid[j] - grid[i];
        const double ic = jsmath::js_rem12(g);
        if (g > 3 && !(g <= 8 && one_of(ic, {1, 6, 11})) && !(g <= 6 && one_of(ic, {1, 2, 10, 11}))) return base;
      }
  }
  double adaptive = output_adapter_smooth_pop_pair_above_shared::pair_above_adaptive_ceiling(m, base, f.adaptiveReference);
  // The cap of 108 applies only to a pair already above the melody. If it leaves fewer than two
  // scale pitches, the base ceiling is returned instead.
  if (lower > m && upper > m) adaptive = js_min(adaptive, 108);
  return two_scale_pitches_above(f, m, adaptive) ? adaptive : base;
}

// Strict mode holds whenever some clean pair above the melody covers enough of the chord. Lacking
// one, a pair already above with room to stay is relaxed only from melody 90 upwards, and any
// other pair is relaxed at once.
bool transition_relaxed(const TransitionFrame& f, double m, double lower, double upper, double ceiling,
                        std::span<const double> chord_pcs) {
  const bool room = two_scale_pitches_above(f, m, ceiling);
  if (room) {
    const std::vector<double> grid = clean_grid(f, m, ceiling);
    // The melody counts towards this coverage, so one voice on another chord tone can be enough.
    // An empty chord needs none, and any clean gap will do.
    const std::size_t need = std::min<std::size_t>(chord_pcs.size(), 2);
    for (std::size_t i = 0; i < grid.size(); ++i)
      for (std::size_t j = i + 1; j < grid.size(); ++j)
        if (clean_gap(chord_pcs, m, grid[i], grid[j]) && covered_chord_tones(chord_pcs, grid[i], grid[j], m) >= need)
          return false;
  }
  if (lower > m && upper > m && room) return m >= 90;
  return true;
}

// Judges one voice by movement, fit to the melody and chord membership. For melody 72 over classes
// {0, 4, 7}, a strict upper voice moving from 79 to 76 with no previous pitch costs 3 + 36 + 42 =
// 81.
double transition_candidate_cost(const TransitionFrame& f, const VoiceCandidateInput& in, double x) {
  const bool upper = in.role == PairRole::Upper;
  const double m = in.melody;
  const double d = std::fabs(x - m);
  const double c = jsmath::js_rem12(d);
  const bool chord = has_pitch_class(in.chord_pcs, pitch_class(x));
  double near = std::numeric_limits<double>::infinity();
  for (const double t : melody_table(in.role, in.relaxed)) near = std::min(near, std::fabs(d - t));

  double cost = std::fabs(x - in.current) + (upper ? 12.0 : 10.0) * near;
  if (in.previous) cost += transition_leap_cost(std::fabs(x - *in.previous));
  if (!chord) cost += upper ? 36 : 24;
  if (x > f.baseCeiling) cost += 54 + 24 * (x - f.baseCeiling);

  if (x < m) {
    // An upper voice under the melody costs far more once the ceiling has been raised, since the
    // raise was meant to make space above.
    cost += upper ? (in.ceiling > f.baseCeiling ? 1280 : 380) : 240;
  } else if (upper) {
    if (x - m < 5) cost += (d >= 3 && chord) ? 42 : 190;
  } else if (x - m < 3) {
    cost += 240;
  }

  const bool below = x < m;
  // Above the melody the charge grows with distances past 8: 11 costs 1860 and 13 costs 2100.
  // Close semitones also meet the next two tests, so distance 1 totals 2900.
  if (c == 1 || c == 11) cost += below ? 1900 : 1500 + 120 * std::max(d - 8, 0.0);
  if (d <= 8 && one_of(c, {1, 6, 11})) cost += below ? 1700 : 1100;
  if (d <= 6 && one_of(c, {1, 2, 10, 11})) cost += below ? 460 : 300;
  return cost;
}

// Collects pitches around the current, previous, partner and melody pitches, filters them, and
// returns up to 18 by rising cost; the list is never empty.
std::vector<double> transition_voice_candidates(const TransitionFrame& f, const VoiceCandidateInput& in) {
  const double m = in.melody;
  const double P = in.current;
  const double O = in.partner;
  const bool upper = in.role == PairRole::Upper;
  std::vector<double> raw;
  const auto add = [&raw](double x) {
    if (std::find(raw.begin(), raw.end(), x) == raw.end()) raw.push_back(x);
  };
  add(P);
  static constexpr std::array<double, 28> kOffsets = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                                      1,   2,   3,   4,   5,   7,   8,   9,  10, 12, 14, 16, 19, 24};
  for (const double o : kOffsets) {
    add(P + o);
    if (in.previous) add(*in.previous + o);
  }
  // The offsets contain no 0, so the previous pitch itself has to be added separately.
  if (in.previous) add(*in.previous);
  for (const double t : melody_table(in.role, in.relaxed)) {
    add(m + t);
    if (in.relaxed) add(m - t);
  }
  for (const double t : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) {
    if (upper) {
      add(O + t);
      if (in.relaxed) add(O + t - 12);
    } else {
      add(O - t);
      if (in.relaxed) add(O - t - 12);
    }
  }
  std::vector<double> anchors = {P, O, m, m + 4, m + 7, m - 4, m - 7};
  if (in.previous) anchors.push_back(*in.previous);
  // Spreads each chord class over six octaves, from three below the anchor's octave to two above
  // it.
  for (const double a : anchors) {
    const double k = std::floor(a / 12);
    for (const double p : in.chord_pcs)
      for (int s = -3; s <= 2; ++s) add(p + 12 * (k + s));
  }

  std::vector<double> kept;
  for (const double x : raw) {
    if (!(f.harmonyMinPitchUpper <= x && x <= in.ceiling) || x == m) continue;
    // Relaxed mode reaches down to 16 semitones below the melody; strict mode requires a pitch
    // above it, which the harshness test on the next line depends on.
    if (in.relaxed ? !(x >= m - 16) : !(x > m)) continue;
    if (!in.relaxed && melody_harsh(x, m)) continue;
    if (!in_scale(f, x)) continue;
    kept.push_back(x);
  }
  // This fallback aims at least 4 above the melody and is clamped to the range, with the floor
  // winning over the ceiling. It skips the scale and clash tests, so the pair filter may still
  // refuse it.
  if (kept.empty()) return {js_max(f.harmonyMinPitchUpper, js_min(in.ceiling, js_max(m + 4, P)))};
  if (kept.size() == 1) return kept;
  std::vector<std::pair<double, double>> ranked;
  ranked.reserve(kept.size());
  for (const double x : kept) ranked.emplace_back(transition_candidate_cost(f, in, x), x);
  // A stable sort keeps the gathering order for equal costs, which favours the current pitch
  // because it was added first.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t i = 0; i < ranked.size() && i < 18; ++i) out.push_back(ranked[i].second);
  return out;
}

// Strict pairs need both voices above the melody and a clean gap. Relaxed pairs need only rising
// order, no voice on the melody and the 16-semitone limit, so narrow or clashing gaps get through
// to the pair cost. The result may be empty.
std::vector<PitchPair> transition_pair_filter(std::span<const double> lower, std::span<const double> upper, double m,
                                              bool relaxed, std::span<const double> chord_pcs) {
  std::vector<PitchPair> out;
  for (const double a : lower)
    for (const double b : upper) {
      bool keep = false;
      if (!relaxed) {
        keep = m < a && a < b && clean_gap(chord_pcs, m, a, b);
      } else {
        keep = a < b && a != m && b != m && a >= m - 16 && b >= m - 16;
      }
      if (!keep) continue;
      if (std::find(out.begin(), out.end(), PitchPair{a, b}) == out.end()) out.emplace_back(a, b);
    }
  return out;
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
