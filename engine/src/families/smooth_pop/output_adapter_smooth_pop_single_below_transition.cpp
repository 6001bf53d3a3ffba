/*
 * Rewrites the pitches of one harmony line under the melody, starting from a state per note that
 * holds its chord, melody pitch and candidates. The sequence optimizer proposes a whole path,
 * which is taken only if the fault counts and the cost gain both favour it. Two repairs then treat
 * notes one by one where a chord is known: first onto a clean chord tone, then back within reach
 * of the melody. Floor, ceiling and widest gap all depend on the melody pitch, so every stage asks
 * the same small helpers for them. When the optimizer returns no path, the repairs are skipped
 * too.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_single_below_transition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_single_below_transition {

namespace {

using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;
using output_adapter_smooth_pop_line_helpers::add_octave_placements;
using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_line_helpers::add_unique;

constexpr double kInf = std::numeric_limits<double>::infinity();

// What one note brings to the choice. `initial` keeps the pitch from before the pass; the
// optimizer's costs measure from it, while the repairs measure from the current pitch.
struct BelowState {
  std::optional<double> root, fifth;
  std::vector<double> pcs;
  std::vector<double> candidates;
  double melody = 0;
  double start = 0;
  double initial = 0;
};

// Limits common to the run. The two numbers are starting values that floor_at and ceiling_at
// adjust to the melody.
struct Frame {
  std::optional<std::vector<double>> scale;
  double floor_value = 0;
  double base_ceiling = 0;
};

bool is(const std::optional<std::string_view>& text, std::string_view want) { return text && *text == want; }

// Widest wanted gap under the melody, narrower as the melody climbs. The costs only charge for
// exceeding it, but clean_chord_tone refuses it outright.
double gap_limit(double m) { return m >= 95 ? 9 : m >= 84 ? 12 : 16; }

// A melody at 60 or lower replaces the given floor by a fixed one: melody 50 gives 33, whatever
// floor_value holds.
double floor_at(const Frame& f, double m) { return m <= 44 ? 31 : m <= 52 ? 33 : m <= 60 ? 35 : f.floor_value; }

// Stays at least a semitone under the melody, and a NaN base falls back to that limit. A high
// melody lifts the ceiling: with base 79 and melody 90 it becomes max(79, 86) = 86.
double ceiling_at(const Frame& f, double m) {
  double v = f.base_ceiling;
  if (m >= 84) v = jsmath::js_max(v, jsmath::js_min(96, m - 4));
  return (std::isnan(v) || v > m - 1) ? m - 1 : v;
}

bool in_scale(const Frame& f, double c) { return !f.scale || has_pitch_class(*f.scale, pitch_class(c)); }

// Distance to the nearest wanted interval. 3 is not among them, so a gap of 3 scores 1, while 15
// scores 0.
double interval_fit(double d) {
  double best = kInf;
  for (const double k : {4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 15.0}) best = std::min(best, std::fabs(d - k));
  return best;
}

double leap_cost(double x) {
  static constexpr output_adapter_smooth_pop_line_helpers::LeapScale kScale{0.75, 200, 30, 1080, 82, 1640, 86};
  return output_adapter_smooth_pop_line_helpers::stepped_leap_cost(kScale, x);
}

// Takes a distance, not a signed gap. The limit of 8 matters: a gap of 1 clashes, a gap of 13 with
// the same class does not.
bool clash(double d) { return d <= 8 && one_of(jsmath::js_rem12(d), {1, 6, 11}); }
bool soft_clash(double d, double within) { return d <= within && one_of(jsmath::js_rem12(d), {2, 10}); }

// The comparison is exact: a start of 6 leaves 2 and counts, 6.5 does not.
bool strong_start(double t) {
  const double r = std::fmod(t, 4.0);
  return r == 0 || r == 2;
}

// Root and fifth are placed apart from the class list, so they are on offer even if the list lacks
// them.
void add_chord_placements(std::vector<double>& pool, const BelowState& s, double anchor) {
  for (const double x : s.pcs) add_octave_placements(pool, x, anchor);
  if (s.root) add_octave_placements(pool, *s.root, anchor);
  if (s.fifth) add_octave_placements(pool, *s.fifth, anchor);
}

// The hard limits for a candidate; a NaN floor fails them, since each comparison must hold.
bool in_band(const Frame& f, double c, double m) {
  return floor_at(f, m) <= c && c <= ceiling_at(f, m) && c < m && in_scale(f, c);
}

// Ranks candidates for the cut in stage_one_candidates, lowest first. With melody 72, initial 66
// and no previous note, 65 on the chord scores 1 + 0 = 1, while keeping 66, also on the chord,
// scores 18 + 2400 = 2418 for its tritone.
double preference(const BelowState& s, const BelowState* prev, double c) {
  const double d = s.melody - c;
  const double e = std::fabs(d);
  double key = std::fabs(c - s.initial) + 18 * interval_fit(e);
  if (prev) key += 0.42 * leap_cost(std::fabs(c - prev->initial));
  if (!has_pitch_class(s.pcs, pitch_class(c))) key += 34;
  if (clash(e)) key += 2400;
  if (soft_clash(e, 8)) key += 980;
  if (d < 3) key += 1300;
  if (d > gap_limit(s.melody)) key += 40 * (d - gap_limit(s.melody));
  return key;
}

// Candidates for one note, with the initial pitch first even when it lies outside the band, where
// node_cost makes it infinite.
std::vector<double> stage_one_candidates(const Frame& f, const BelowState& s, const BelowState* prev) {
  const double h = s.initial;
  const double m = s.melody;
  const double d = m - h;
  // A note is plain when its gap, scale and approach from the previous note are all in order. It
  // then gets itself as sole candidate, which pins it for the optimizer. Chord membership is not
  // asked here; chord_tone_repair deals with that.
  const bool plain = h < m && !(d <= 8 && one_of(jsmath::js_rem12(d), {1, 2, 6, 10, 11})) && d <= gap_limit(m) &&
                     (!prev || (std::fabs(h - prev->initial) < 12 && std::fabs(m - prev->melody) < 10)) &&
                     in_scale(f, h);
  if (plain) return {h};
  std::vector<double> pool = {h};
  static constexpr std::array<double, 28> kOffsets = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                                      1,   2,   3,   4,   5,   7,   8,   9,  10, 12, 14, 16, 19, 24};
  for (const double k : kOffsets) {
    add_unique(pool, h + k);
    if (prev) add_unique(pool, prev->initial + k);
  }
  if (prev) add_unique(pool, prev->initial);
  for (const double k : {4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 15.0}) {
    add_unique(pool, m - k);
    // The octave below widens the choice where the close position is out of the band or clashes.
    add_unique(pool, m - k - 12);
  }
  add_chord_placements(pool, s, h);
  add_chord_placements(pool, s, m);
  if (prev) add_chord_placements(pool, s, prev->initial);

  std::vector<std::pair<double, double>> kept;
  for (const double c : pool)
    if (in_band(f, c, m)) kept.emplace_back(preference(s, prev, c), c);
  // Equal keys keep pool order, so the cut to 24 is repeatable.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (kept.size() > 24) kept.resize(24);
  std::vector<double> out = {h};
  for (const auto& [key, c] : kept)
    if (out.size() < 28 && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

// Cost of one note at x, infinite outside the band. With melody 72, initial 66 and x = 65 as the
// root on a strong start, it is 0 + 0.96 - 8 - 16 = -23.04.
double node_cost(const Frame& f, const BelowState& s, double x) {
  const double m = s.melody;
  if (!(x < m) || x < floor_at(f, m) || x > ceiling_at(f, m) || !in_scale(f, x)) return kInf;
  const double d = m - x;
  double cost = 20 * interval_fit(d) + 0.96 * std::fabs(x - s.initial);
  if (d < 3) cost += 1600;
  if (clash(d)) cost += 2600;
  if (soft_clash(d, 8)) cost += 1200;
  if (d > gap_limit(m)) cost += 42 * (d - gap_limit(m));
  const double p = pitch_class(x);
  cost += has_pitch_class(s.pcs, p) ? -8 : 42;
  // The root gains twice as much on a strong start; the fifth gains less than the root in either
  // position.
  if (s.root && p == *s.root) {
    cost -= strong_start(s.start) ? 16 : 8;
  } else if (s.fifth && p == *s.fifth) {
    cost -= 4;
  }
  return cost;
}

double step_cost(double mi, double mj, double x, double y) {
  const double e = std::fabs(y - x);
  double cost = leap_cost(e);
  if (e == 12) cost += 300;
  if (e >= 12) {
    const double s = std::fabs(mj - mi) + 7;
    if (e > s) cost += 16 * (e - s);
  }
  if (e <= 4) cost -= 8;
  return cost;
}

// Tallies for comparing two lines. A leap of exactly 12 counts in both `large` and `octave`.
struct Faults {
  int clashes = 0, soft = 0, crossings = 0, out_of_scale = 0, large = 0, octave = 0;
};

// The line must hold one pitch per state, in the same order. Distances are absolute, so a note
// over the melody can count as a crossing and a clash at once.
Faults count_faults(const Frame& f, const std::vector<BelowState>& states, const std::vector<double>& line) {
  Faults out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const double m = states[i].melody;
    const double d = std::fabs(m - line[i]);
    if (clash(d)) ++out.clashes;
    if (soft_clash(d, 8)) ++out.soft;
    if (line[i] >= m) ++out.crossings;
    if (!in_scale(f, line[i])) ++out.out_of_scale;
    if (i > 0) {
      const double leap = std::fabs(line[i] - line[i - 1]);
      if (leap >= 12) ++out.large;
      if (leap == 12) ++out.octave;
    }
  }
  return out;
}

// No count but `octave` may rise, and large or octave leaps must become fewer. A path that only
// removes clashes is therefore refused, and those notes are left to the repairs.
bool path_is_better(const Faults& now, const Faults& path) {
  return path.clashes <= now.clashes && path.soft <= now.soft && path.crossings <= now.crossings &&
         path.out_of_scale <= now.out_of_scale && path.large <= now.large &&
         (path.large < now.large || path.octave < now.octave);
}

// The lowest score of the eligible pitches, the first among equals.
template <class Eligible, class Score>
std::optional<double> best_of(const std::vector<double>& pool, Eligible eligible, Score score) {
  std::optional<double> best;
  double best_score = kInf;
  for (const double c : pool) {
    if (!eligible(c)) continue;
    const double sc = score(c);
    // A later pitch must win by more than 1e-6, so rounding noise does not override pool order.
    if (!best || best_score > sc + 1e-6) {
      best = c;
      best_score = sc;
    }
  }
  return best;
}

// The test both repairs share. It looks for whole-tone clashes within 6 semitones, where the
// optimizer's costs look within 8.
bool clean_chord_tone(const BelowState& s, double c) {
  const double d = s.melody - c;
  return has_pitch_class(s.pcs, pitch_class(c)) && !clash(std::fabs(d)) && !soft_clash(std::fabs(d), 6) &&
         d <= gap_limit(s.melody);
}

// Leaves a note that already passes, else moves `pitch` to the best clean chord tone in the band.
// Neighbours are not consulted; only the distance from the present pitch holds the line together.
// Without a winner the note stays.
void chord_tone_repair(const Frame& f, const BelowState& s, double& pitch) {
  const double h = pitch;
  const double m = s.melody;
  const double d = m - h;
  if (h < m && d <= gap_limit(m) && !clash(d) && !soft_clash(d, 6) && in_scale(f, h) &&
      has_pitch_class(s.pcs, pitch_class(h)))
    return;
  std::vector<double> pool = {h};
  for (const double k : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
    add_unique(pool, h + k);
  for (const double k : {4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 15.0}) {
    add_unique(pool, m - k);
    add_unique(pool, m - k - 12);
  }
  add_chord_placements(pool, s, h);
  std::vector<double> kept;
  for (const double c : pool)
    if (in_band(f, c, m)) kept.push_back(c);
  // Nearest first, so that best_of, which keeps the first of equals, prefers the smaller move.
  std::stable_sort(kept.begin(), kept.end(),
                   [h](double a, double b) { return std::fabs(a - h) < std::fabs(b - h); });
  const auto winner = best_of(
      kept, [&](double c) { return clean_chord_tone(s, c); },
      [&](double c) {
        // With melody 72 and the note at 66, 65 as the root on a strong start scores 0 + 1.05 - 14
        // = -12.95 and beats 64 as a plain chord tone at 2.1.
        double sc = 14 * interval_fit(m - c) + 1.05 * std::fabs(c - h);
        const double p = pitch_class(c);
        if (s.root && p == *s.root) {
          sc -= strong_start(s.start) ? 14 : 6;
        } else if (s.fifth && p == *s.fifth) {
          sc -= 3;
        }
        return sc;
      });
  if (winner && *winner != h) pitch = *winner;
}

// Acts only on a note farther under the melody than gap_limit, and builds its pool from the melody
// instead of the note. With melody 96 the limit is 9: a note at 80 is offered 92, 91, 89, 88 and
// 87, while 84 and 81 fail the limit.
void gap_rescue(const Frame& f, const BelowState& s, double& pitch) {
  const double h = pitch;
  const double m = s.melody;
  if (!(m - h > gap_limit(m))) return;
  std::vector<double> pool;
  for (const double k : {4.0, 5.0, 7.0, 8.0, 9.0, 12.0, 15.0}) add_unique(pool, m - k);
  add_chord_placements(pool, s, m);
  const auto winner = best_of(
      pool, [&](double c) { return in_band(f, c, m) && clean_chord_tone(s, c); },
      [&](double c) {
        double sc = 10 * interval_fit(m - c) + std::fabs(c - h);
        const double p = pitch_class(c);
        if (s.root && p == *s.root) sc -= 8;
        if (s.fifth && p == *s.fifth) sc -= 3;
        return sc;
      });
  if (winner && *winner != h) pitch = *winner;
}

}  // namespace

// Re-chooses the line under the melody, then repairs single notes that stay off the chord or too far under it.
void run_output_adapter_smooth_pop_single_below_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopSingleBelowTransitionArgs& args) {
  if (args.melodyNotes.empty() || !is(args.preset, "smooth-pop-chords") || !is(args.placement, "below") ||
      voice_count != 1 || voices.size() != 1 || voices[0].notes.empty())
    return;
  auto& notes = voices[0].notes;
  // A single note is left as it is, repairs included.
  if (notes.size() < 2) return;
  Frame f;
  f.scale = output_adapter_smooth_pop_pair_above_transition::transition_scale_set(args.scalePitchClasses);
  f.floor_value = args.harmonyMinPitchBass;
  f.base_ceiling =
      output_adapter_range_policy::get_voice_max_pitch(args.rangeContext, output_adapter_range_policy::VoiceDir::Below, 0);

  const std::vector<output_adapter_chord_metadata::MetaChordState> chords(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(chords);
  std::vector<BelowState> states(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    BelowState& s = states[i];
    s.start = notes[i].start;
    s.initial = notes[i].pitch;
    s.melody = output_adapter_smooth_pop_line_helpers::melody_pitch_for_note(args.melodyNotes, i, s.start);
    auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, s.start,
                                                                                   args.tonic.value_or(0));
    s.root = info.rootPc;
    s.fifth = info.fifthPc;
    s.pcs = std::move(info.pcs);
    // Reads the melody and chord set just above, plus the initial pitch and melody of the previous
    // state, so the states must be filled in order.
    s.candidates = stage_one_candidates(f, s, i > 0 ? &states[i - 1] : nullptr);
  }

  std::vector<std::vector<double>> candidates;
  std::vector<double> current;
  for (const auto& s : states) {
    candidates.push_back(s.candidates);
    current.push_back(s.initial);
  }
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      candidates, current, [&](std::size_t j, double x) { return node_cost(f, states[j], x); },
      [&](std::size_t i, std::size_t j, double x, double y) {
        return step_cost(states[i].melody, states[j].melody, x, y);
      });
  // Leaves the notes untouched, since the repairs below are not reached.
  if (!result.bestPath) return;
  // Both tests must agree: a cheaper path with more faults is refused, and so is a cleaner one
  // that gains less than 10.
  if (path_is_better(count_faults(f, states, current), count_faults(f, states, *result.bestPath)) &&
      result.improvement >= 10)
    for (std::size_t i = 0; i < notes.size(); ++i) notes[i].pitch = (*result.bestPath)[i];

  // Runs whether or not the path was taken. Notes without chord classes are passed over because
  // both repairs accept chord tones only.
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!states[i].pcs.empty()) chord_tone_repair(f, states[i], notes[i].pitch);
  // Comes second so that it sees the repaired pitches and handles only gaps that are still too
  // wide.
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!states[i].pcs.empty()) gap_rescue(f, states[i], notes[i].pitch);
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_single_below_transition
