/*
 * Rewrites the pitches of one harmony line above the melody in three stages that share a single
 * note list. For each note it first gathers a state (chord, melody pitch, candidates) and a pair
 * of ceilings. If some note is faulty, the sequence optimizer then picks a whole path through the
 * candidates, weighing node_cost for each pitch and step_cost between neighbours. Two repair
 * sweeps follow, path or no path, and move notes that stand above the melody but off their chord.
 * The states keep the pitches from before the pass, while the sweeps read and write the current
 * ones.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_single_above_transition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_single_above_transition {

namespace {

using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;
using output_adapter_smooth_pop_line_helpers::add_octave_placements;
using output_adapter_smooth_pop_line_helpers::add_unique;
using output_adapter_smooth_pop_line_helpers::one_of;

// Marks a pitch that a note may not take; finite penalties added to it leave it infinite.
constexpr double kInf = std::numeric_limits<double>::infinity();
// More grid steps than any ceiling leaves above a floor; keeps a scan from
// -inf finite.
constexpr int kMaxScan = 256;

// The limits common to all notes of a run. An absent scale lets every pitch class pass, and the
// floor may be NaN, which some helpers treat apart.
struct Frame {
  std::optional<std::vector<double>> scale;
  double floor = 0;      // U
  double reference = 0;  // R
  double above = 0;      // S
  double below = 0;      // B0
};

// What one note brings to the choice. `initial` is the pitch before the pass and is not updated
// when the note moves, so a neighbour's candidates are built around the old line. `no_room`
// permits pitches under the melody.
struct AboveState {
  std::vector<double> pcs;
  std::vector<double> candidates;
  double melody = 0;
  double initial = 0;
  bool no_room = false;
};

bool is(const std::optional<std::string_view>& text, std::string_view want) { return text && *text == want; }
bool in_scale(const Frame& f, double x) { return !f.scale || has_pitch_class(*f.scale, pitch_class(x)); }

// Ceiling for a lone voice at melody pitch m. `below` swaps both the side and the default maximum,
// while the placement stays "above", so one call form serves both ceilings.
double cap(const Frame& f, double m, bool below) {
  output_adapter_range_semantics::SmoothPopAboveMaxArgs a;
  a.placement = "above";
  a.voiceCount = 1;
  a.voiceIdx = 0;
  a.aboveVoiceCount = 1;
  a.canonicalSide = below ? output_adapter_range_semantics::VoiceDir::Below : output_adapter_range_semantics::VoiceDir::Above;
  a.melodyPitch = m;
  a.defaultMaxPitch = below ? f.below : f.above;
  a.harmonyMaxAboveStrictParallel = f.reference;
  return output_adapter_range_semantics::resolve_smooth_pop_adaptive_above_max_pitch(a);
}

// The smaller of a and b, a NaN operand skipped.
double min_skip_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
// The larger of a and b, a NaN operand skipped; std::max alone would give an answer that depends
// on the operand order.
double max_skip_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Both ceilings of one note. low_top bounds a note without room above: with above 79 and below 67
// it is 67, and a NaN `above` leaves `below`.
struct Caps {
  double above, below;
  double low_top() const { return std::isnan(above) ? below : std::min(above, below); }
};

// Distance from the interval l to the nearest wanted one. A gap of 4 gives 0 in fit_above but 3 in
// fit_below, so a note under the melody is drawn to 7 semitones or more.
double fit(double l, std::initializer_list<double> ks) {
  double best = kInf;
  for (const double k : ks) best = std::min(best, std::fabs(l - k));
  return best;
}
double fit_above(double l) { return fit(l, {3, 4, 5, 7, 8, 9, 12}); }
double fit_below(double l) { return fit(l, {7, 8, 9, 12}); }

// Ranking and step cost share this scale, so candidates are sorted by the same leap measure that
// the optimizer pays later.
double leap_cost(double e) {
  static constexpr output_adapter_smooth_pop_line_helpers::LeapScale kScale{0.9, 160, 20, 980, 66, 1720, 72};
  return output_adapter_smooth_pop_line_helpers::stepped_leap_cost(kScale, e);
}

// How far x lies under the lowest wanted pitch, which is two semitones below the lower ceiling but
// not under the floor. With below 67 and floor 55, x = 60 gives 65 - 60 = 5; from 65 up the result
// is 0.
double below_reach(const Frame& f, const Caps& c, double x) {
  const double base = std::isnan(f.floor) ? c.below - 2 : jsmath::js_max(c.below - 2, f.floor);
  return jsmath::js_max(0, base - x);
}

// Whether x may stand at a note under the pool rules.
bool admissible(const Frame& f, const Caps& c, double m, bool no_room, double x) {
  // The negated comparisons make a NaN ceiling or floor reject x, whereas node_cost lets such a
  // bound pass.
  if (x == m || !(x <= c.above) || !(x >= f.floor) || !in_scale(f, x)) return false;
  // Without room x may go under the melody by less than an octave. It may also stay above it, as
  // long as low_top allows.
  if (no_room) return x > m - 12 && x <= c.low_top();
  return x > m;
}

// A chord tone earns 8 and an unknown chord is neutral. Off the chord, a pitch over the melody is
// dearer than one under it, 960 against 220 when there is no room. The melody test comes first, so
// from 90 up the price over the melody is 260 in either case.
double chord_term(const AboveState& s, double x, bool strong_no_room) {
  if (s.pcs.empty()) return 0;
  if (has_pitch_class(s.pcs, pitch_class(x))) return -8;
  if (x <= s.melody) return strong_no_room ? 220 : 28;
  return s.melody >= 90 ? 260 : strong_no_room ? 960 : 64;
}

// Orders the candidates, lowest first, and so decides which of them reach the optimizer. With
// melody 72, initial 76 and no previous note, 76 on the chord scores -8, while 73 collects 3 + 20
// + 2600 + 2200 + 4200 = 9023 before its chord term.
double ranking_key(const Frame& f, const Caps& c, const AboveState& s, const AboveState* prev, double x) {
  const double m = s.melody;
  const double l = std::fabs(x - m);
  const double cls = jsmath::js_rem12(l);
  const bool over = x > m;
  double key = std::fabs(x - s.initial) + (over ? 10 * fit_above(l) : 26 * fit_below(l));
  if (prev) key += 0.45 * leap_cost(std::fabs(x - prev->initial));
  if (x > f.above) key += 24 + 8 * (x - f.above);
  if (!over) key += 18 * below_reach(f, c, x);
  // The two tests overlap on purpose of weight: a gap of 6 pays only the first, a gap of 2 only
  // the second and a gap of 1 both.
  if (l <= 8 && one_of(cls, {1, 6, 11})) key += over ? 2600 : 1800;
  if (l <= 6 && one_of(cls, {1, 2, 10, 11})) key += over ? 2200 : 1400;
  if (over && l < 3) key += 4200;
  key += chord_term(s, x, s.no_room && !s.pcs.empty());
  return key;
}

// Cost of one note at x, infinite where x is forbidden. `initial` and `no_room` are passed apart
// from the state because repair_note measures from the current pitch and keeps the note over the
// melody whatever the state says.
double node_cost(const Frame& f, const Caps& c, const AboveState& s, double initial, bool no_room, double x) {
  const double m = s.melody;
  if (x == m || x > c.above || x < f.floor || !in_scale(f, x)) return kInf;
  if (no_room ? (x <= m - 12 || x > c.low_top()) : x <= m) return kInf;
  const double l = std::fabs(x - m);
  const double cls = jsmath::js_rem12(l);
  const bool over = x > m;
  const bool strong = no_room && !s.pcs.empty();
  // With melody 72, initial 74 and x = 76 on the chord and under f.above, the sum is 0.9 * 2 + 0 -
  // 8 - 8 = -14.2.
  double cost = 0.9 * std::fabs(x - initial);
  if (!over) {
    // Going under the melody starts at 920, so it is a last resort, but only at 120 when a known
    // chord has no room above.
    cost += 18 * below_reach(f, c, x) + 30 * fit_below(l) + (strong ? 120 : 920);
  } else {
    cost += 16 * fit_above(l);
    if (l < 3) cost += 4400;
  }
  if (l <= 8) {
    if (one_of(cls, {1, 6, 11})) cost += over ? 3400 : 2400;
    if (one_of(cls, {2, 10})) cost += over ? 2900 : 2000;
  }
  // An octave fits by fit_above yet is held back here: a gap of 12 adds 520 + 120 = 640.
  if (over && l >= 12) cost += 520 + 120 * (l - 11);
  if (x > f.above) cost += 18 + 10 * (x - f.above);
  if (!s.pcs.empty()) cost += chord_term(s, x, strong);
  if (over && one_of(cls, {0, 3, 4, 5, 7, 8, 9})) cost -= 8;
  return cost;
}

// Cost of moving from x over melody mi to y over melody mj; small steps that stay above the melody
// earn a little back.
double step_cost(double mi, double mj, double x, double y) {
  const double e = std::fabs(y - x);
  double cost = leap_cost(e);
  if (e == 12) cost += 260;
  if (e >= 12) {
    const double s = std::fabs(mj - mi) + 8;
    if (e > s) cost += 14 * (e - s);
  }
  // Changing sides of the melody has a price, which discourages hopping back and forth; a unison
  // counts as under.
  if ((y <= mj) != (x <= mi)) cost += 260;
  if (x > mi && y > mj && e <= 4) cost -= 8;
  return cost;
}

void add_placements(std::vector<double>& pool, std::span<const double> pcs, double anchor) {
  for (const double x : pcs) add_octave_placements(pool, x, anchor);
}

// Spares notes that already stand well from the room test. When this is false, no_room stays false
// and the note can only be placed above the melody.
bool room_test_needed(const AboveState& s) {
  const double h = s.initial;
  const double m = s.melody;
  const double g = std::fabs(h - m);
  if (!(h > m)) return true;
  if (m < 90 && g <= 8 && one_of(jsmath::js_rem12(g), {1, 2, 6, 10, 11})) return true;
  return m < 90 && !s.pcs.empty() && !has_pitch_class(s.pcs, pitch_class(h));
}

// Walks up by semitones and stops at the first usable pitch: in the scale, on the chord if one is
// known, at least 3 above the melody and in no clashing class. With melody 77 and ceiling 79 only
// gaps 1 and 2 remain, so there is no room.
bool no_room_above(const Frame& f, const Caps& c, const AboveState& s) {
  const double m = s.melody;
  const double lowest = std::isnan(f.floor) ? m + 1 : std::max(m + 1, f.floor);
  // Negated so that a NaN ceiling counts as no room.
  if (!(c.above >= lowest)) return true;
  for (int k = 0; k < kMaxScan && lowest + k <= c.above; ++k) {
    const double p = lowest + k;
    const double up = p - m;
    if (in_scale(f, p) && (s.pcs.empty() || has_pitch_class(s.pcs, pitch_class(p))) && up >= 3 &&
        !one_of(jsmath::js_rem12(up), {1, 2, 6, 10, 11}))
      return false;
  }
  return true;
}

// Serves candidates_of when its pool holds nothing admissible. The scan from the floor takes the
// admissible pitch nearest the initial one, with 120 added at or under the melody. Failing that, a
// pitch is built from the ceilings and lifted to the floor without the admission test, so
// node_cost can still refuse it.
double fallback_pitch(const Frame& f, const Caps& c, const AboveState& s) {
  const double m = s.melody;
  const double h = s.initial;
  const double top = s.no_room ? c.low_top() : c.above;
  std::optional<double> best;
  double best_score = kInf;
  if (top >= f.floor)
    for (int k = 0; k < kMaxScan && f.floor + k <= top; ++k) {
      const double p = f.floor + k;
      if (!admissible(f, c, m, s.no_room, p)) continue;
      const double sc = std::fabs(p - h) + (p <= m ? 120 : 0);
      // The margin keeps the earlier, lower pitch on a tie: for initial 74, pitches 73 and 75
      // above the melody both score 1, and 73 stays.
      if (!best || best_score > sc + 1e-6) {
        best = p;
        best_score = sc;
      }
    }
  if (best) return *best;
  const double inner = s.no_room ? min_skip_nan(c.below, c.above) : min_skip_nan(m + 4, c.above);
  return max_skip_nan(inner, f.floor);
}

// Pools pitches around the note, the previous note and the melody, adds chord tones near each,
// then keeps the 24 best admissible ones. The initial pitch heads the result even when
// inadmissible; node_cost judges it later.
std::vector<double> candidates_of(const Frame& f, const Caps& c, const AboveState& s, const AboveState* prev) {
  const double h = s.initial;
  const double m = s.melody;
  std::vector<double> pool = {h};
  static constexpr std::array<double, 28> kOffsets = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                                      1,   2,   3,   4,   5,   7,   8,   9,  10, 12, 14, 16, 19, 24};
  for (const double k : kOffsets) {
    add_unique(pool, h + k);
    if (prev) add_unique(pool, prev->initial + k);
  }
  if (prev) add_unique(pool, prev->initial);
  for (const double k : {3.0, 4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) {
    add_unique(pool, m + k);
    // The same intervals are mirrored under the melody only when that side is open.
    if (s.no_room) add_unique(pool, m - k);
  }
  if (!s.pcs.empty()) {
    for (const double a : {h, m + 3, m + 4, m + 5, m + 7, m + 9}) add_placements(pool, s.pcs, a);
    if (prev) add_placements(pool, s.pcs, prev->initial);
  }
  std::vector<std::pair<double, double>> kept;
  for (const double x : pool)
    if (admissible(f, c, m, s.no_room, x)) kept.emplace_back(ranking_key(f, c, s, prev, x), x);
  // The stable sort leaves equal keys in pool order, which decides who survives the cut to 24.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (kept.size() > 24) kept.resize(24);
  std::vector<double> out = {h};
  if (kept.empty()) {
    add_unique(out, fallback_pitch(f, c, s));
  } else {
    for (const auto& [key, x] : kept)
      if (out.size() < 28) add_unique(out, x);
  }
  return out;
}

// Moves note i to the cheapest pitch of `pool` by its own cost and the
// steps from and to its neighbours.
void repair_note(const Frame& f, const std::vector<Caps>& caps, const std::vector<AboveState>& states,
                 std::vector<types::Note>& notes, std::size_t i, const std::vector<double>& pool) {
  const AboveState& s = states[i];
  const double c0 = notes[i].pitch;
  std::vector<std::pair<double, double>> kept;
  for (const double x : pool) {
    // Measured from the current pitch, not the initial one, and with no_room false, so a pitch at
    // or under the melody costs infinity.
    double key = node_cost(f, caps[i], s, c0, false, x);
    // Neighbours count with their present pitches: the left one may already be repaired in this
    // sweep, the right one not yet.
    if (i > 0) key += 0.35 * step_cost(states[i - 1].melody, s.melody, notes[i - 1].pitch, x);
    if (i + 1 < notes.size()) key += 0.35 * step_cost(s.melody, states[i + 1].melody, x, notes[i + 1].pitch);
    kept.emplace_back(key, x);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // An empty pool leaves the note alone. Callers pass chord tones for a note off its chord, so
  // staying put is not among the choices weighed.
  if (!kept.empty() && kept.front().second != c0) notes[i].pitch = kept.front().second;
}

// The bounds borrow the scale from f and the chord classes from s, so both must outlive them.
SmoothPopAboveCandidateBounds bounds_at(const Frame& f, const Caps& c, const AboveState& s) {
  SmoothPopAboveCandidateBounds b;
  b.melody = s.melody;
  b.ceiling = c.above;
  b.floor = f.floor;
  if (f.scale) b.scale = std::span<const double>(*f.scale);
  b.chordPitchClasses = s.pcs;
  return b;
}

}  // namespace

std::vector<double> smooth_pop_above_chord_candidate_filter(std::span<const double> candidates,
                                                            const SmoothPopAboveCandidateBounds& bounds) {
  std::vector<double> out;
  for (const double x : candidates) {
    const bool scale_ok = !bounds.scale || has_pitch_class(*bounds.scale, pitch_class(x));
    if (x > bounds.melody && x <= bounds.ceiling && x >= bounds.floor && scale_ok &&
        has_pitch_class(bounds.chordPitchClasses, pitch_class(x)))
      out.push_back(x);
  }
  return out;
}

// Gaps beyond 8 are not tested: over melody 72 it drops 74 and 78 but keeps 82, a gap of 10.
std::vector<double> smooth_pop_above_transition_candidate_filter(std::span<const double> candidates,
                                                                 const SmoothPopAboveCandidateBounds& bounds) {
  std::vector<double> out = smooth_pop_above_chord_candidate_filter(candidates, bounds);
  std::erase_if(out, [&](double x) {
    const double l = std::fabs(x - bounds.melody);
    return l <= 8 && one_of(jsmath::js_rem12(l), {1, 2, 6, 10, 11});
  });
  return out;
}

// Re-chooses the line over the melody, moving under it where no room is left, then puts stray notes on chord tones.
void run_output_adapter_smooth_pop_single_above_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopSingleAboveTransitionArgs& args) {
  if (args.melodyNotes.empty() || !is(args.preset, "smooth-pop-chords") || !is(args.placement, "above") ||
      voice_count != 1 || voices.size() != 1 || voices[0].notes.empty())
    return;
  auto& notes = voices[0].notes;
  Frame f;
  f.scale = output_adapter_smooth_pop_pair_above_transition::transition_scale_set(args.scalePitchClasses);
  f.floor = args.harmonyMinPitchUpper;
  f.reference = args.harmonyMaxAboveStrictParallel;
  f.above = output_adapter_range_policy::get_voice_max_pitch(args.rangeContext,
                                                             output_adapter_range_policy::VoiceDir::Above, 0);
  f.below = output_adapter_range_policy::get_voice_max_pitch(args.rangeContext,
                                                             output_adapter_range_policy::VoiceDir::Below, 0);

  const std::vector<output_adapter_chord_metadata::MetaChordState> chords(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(chords);
  const std::size_t n = notes.size();
  // Sized once before the loop, so the pointer to the previous state stays valid.
  std::vector<AboveState> states(n);
  std::vector<Caps> caps(n);
  bool faulty = false;
  for (std::size_t i = 0; i < n; ++i) {
    AboveState& s = states[i];
    s.initial = notes[i].pitch;
    s.melody = output_adapter_smooth_pop_line_helpers::melody_pitch_for_note(args.melodyNotes, i, notes[i].start);
    s.pcs = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, i, notes[i].start,
                                                                               args.tonic.value_or(0))
                .pcs;
    caps[i] = {cap(f, s.melody, false), cap(f, s.melody, true)};
    // Needs the melody, chord and ceilings set above, and must come before candidates_of, which
    // reads the flag for admission, ranking and fallback.
    s.no_room = room_test_needed(s) && no_room_above(f, caps[i], s);
    const double h = s.initial;
    const double m = s.melody;
    const double g = std::fabs(h - m);
    const double cls = jsmath::js_rem12(g);
    // One fault opens the whole line to the optimizer: a note at or under the melody, a near
    // clash, a pitch off the chord, or a leap of 12 or more from the previous initial pitch.
    faulty = faulty || h <= m || (g <= 8 && one_of(cls, {1, 6, 11, 2, 10})) ||
             (!s.pcs.empty() && !has_pitch_class(s.pcs, pitch_class(h))) ||
             (i > 0 && std::fabs(h - states[i - 1].initial) >= 12);
    s.candidates = candidates_of(f, caps[i], s, i > 0 ? &states[i - 1] : nullptr);
  }

  // A single note has no steps to optimize and goes straight to the repairs.
  if (n >= 2 && faulty) {
    std::vector<std::vector<double>> candidates;
    std::vector<double> current;
    for (const auto& s : states) {
      candidates.push_back(s.candidates);
      current.push_back(s.initial);
    }
    const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
        candidates, current,
        [&](std::size_t j, double x) { return node_cost(f, caps[j], states[j], states[j].initial, states[j].no_room, x); },
        [&](std::size_t i, std::size_t j, double x, double y) {
          return step_cost(states[i].melody, states[j].melody, x, y);
        });
    // A gain under 14 is not worth rewriting the line, which then reaches the repairs unchanged.
    if (result.bestPath && result.improvement >= 14)
      for (std::size_t i = 0; i < n; ++i) notes[i].pitch = (*result.bestPath)[i];
  }

  // First sweep, left to right: chord tones near the note, the melody and both neighbours compete,
  // without those that clash with the melody.
  for (std::size_t i = 0; i < n; ++i) {
    const AboveState& s = states[i];
    const double c0 = notes[i].pitch;
    const double m = s.melody;
    if (!(c0 > m) || s.pcs.empty() || has_pitch_class(s.pcs, pitch_class(c0))) continue;
    std::vector<double> pool;
    add_placements(pool, s.pcs, c0);
    add_placements(pool, s.pcs, m + 4);
    add_placements(pool, s.pcs, m + 7);
    if (i > 0) add_placements(pool, s.pcs, notes[i - 1].pitch);
    if (i + 1 < n) add_placements(pool, s.pcs, notes[i + 1].pitch);
    repair_note(f, caps, states, notes, i,
                smooth_pop_above_transition_candidate_filter(pool, bounds_at(f, caps[i], s)));
  }

  // Second sweep, for a melody from 90 up: takes notes the first one left because no candidate
  // passed its filter. Clashing chord tones are admitted now, and node_cost only prices the clash.
  for (std::size_t i = 0; i < n; ++i) {
    const AboveState& s = states[i];
    const double c0 = notes[i].pitch;
    const double m = s.melody;
    if (!(c0 > m) || m < 90 || s.pcs.empty() || has_pitch_class(s.pcs, pitch_class(c0))) continue;
    std::vector<double> pool;
    add_placements(pool, s.pcs, std::isnan(c0) ? m + 4 : std::max(m + 4, c0));
    repair_note(f, caps, states, notes, i, smooth_pop_above_chord_candidate_filter(pool, bounds_at(f, caps[i], s)));
  }
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_single_above_transition
