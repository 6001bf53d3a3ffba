/*
 * Replaces three-voice stacks, two voices nominally above the melody and one below, by cheaper
 * ones close to the current pitches. For each position the pass looks up triad and melody, skips
 * stacks that are clean and not triggered, and builds a short ranked candidate list per voice. It
 * then scores the combinations with the same cost function as the entry stack, and writes the best
 * only if the saving passes the acceptance test. Positions are matched by note index across the
 * voices, and each is decided without comparing it with its neighbours.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_above_redistributed_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/numeric.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"
#include "request/vl1_voicing.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup {

namespace {

using output_adapter_basic_triads_3v_above_shared::AboveStackLookups;
using output_adapter_basic_triads_3v_above_shared::bass_floor;
using output_adapter_basic_triads_3v_above_shared::Triad;
using output_adapter_basic_triads_3v_above_shared::weigh_stacks;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;
using Stack = std::array<double, 3>;

constexpr double kBassTargets[] = {5, 7, 9, 12, 15};

// The spans point into static arrays, so they outlive the call. Role 1 uses the wide gaps whatever
// the flag says.
std::span<const double> gap_table(int role, bool w) {
  static constexpr double kUpper[] = {7, 9, 12, 15, 19};
  static constexpr double kLowW[] = {4, 5, 7, 9, 12};
  static constexpr double kLow[] = {3, 4, 5, 7, 9, 12};
  if (role == 1) return kUpper;
  return w ? std::span<const double>(kLowW) : std::span<const double>(kLow);
}

bool in_triad(const Triad& t, double p) {
  const double c = pitch_class(p);
  return c == t[0] || c == t[1] || c == t[2];
}

// One position: the triad, the melody, the stack on entry and the flags.
struct Position {
  const AboveStackLookups& lookups;
  const BasicTriads3vAboveRedistributedCleanupArgs& args;
  Triad triad{};
  double m = 0;
  Stack cur{};
  // These flags tell whether voices 0 and 1 may lie under the melody. They are set once from the
  // entry pitches and then hold for every candidate at the position.
  bool w0 = false;
  bool w1 = false;
};

double cost(const Stack& s, const Position& pos) {
  const double m = pos.m;
  double c = 0;
  const std::vector<double> chord(pos.triad.begin(), pos.triad.end());
  const auto covered = vl1_voicing::with_melody_coverage(
      pos.args.melodyCoverage, {pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])}, chord, pitch_class(m));
  // A triad class missing from the covered set costs 120, far less than a pitch outside the triad,
  // so an incomplete chord is preferred to a foreign note.
  for (const double t : pos.triad)
    if (!pitch_arithmetic::contains(covered, t)) c += 120;
  for (std::size_t j = 0; j < 3; ++j) {
    const double v = s[j];
    const double a = std::fabs(v - m);
    const double e = jsmath::js_rem12(a);
    // Movement is charged from the entry pitch, so the entry stack pays nothing here, while moving
    // one voice by 5 semitones adds 6.
    c += 1.2 * std::fabs(v - pos.cur[j]);
    if (pos.lookups.has_scale() && !pos.lookups.in_scale(v)) c += 1400;
    if (!in_triad(pos.triad, v)) c += j < 2 ? 1800 : 1200;
    if (j == 2) {
      const double d = m - v;
      if (!(v < m)) c += 2200;
      c += 16 * nearest_distance(d, kBassTargets);
      // The lowest voice should stay 5 to 15 under the melody. A gap of 3 costs 900 + 160 * 2 =
      // 1220 here, and a gap of 17 costs 320 + 64 * 2 = 448 on the next line.
      if (d < 5) c += 900 + 160 * (5 - d);
      if (d > 15) c += 320 + 64 * (d - 15);
      if (d <= 3 && m <= 54) c += 760;
      if (e == 1 || e == 11) c += a > 18 ? 1100 : 1600;
      else if (e == 6) c += a > 12 ? 180 : v > 52 ? 560 : 920;
      if (a <= 6 && (e == 1 || e == 11 || e == 2 || e == 10)) c += v > 50 ? 110 : 260;
      if (v < bass_floor(m, pos.args.harmonyMinPitchBass)) c += 700;
      continue;
    }
    const bool w = j == 0 ? pos.w0 : pos.w1;
    c += 12 * nearest_distance(a, gap_table(static_cast<int>(j), w));
    // A voice that may go below still pays for crowding the melody: a unison costs 1600 + 420 =
    // 2020, 4 below costs 180, and 5 or more below costs nothing in this block.
    if (w) {
      if (v == m) c += 1600;
      if (v > m && v - m < 3) c += 260;
      if (v <= m) c += m - v < 3 ? 420 : m - v < 5 ? 180 : 0;
    } else if (v <= m) {
      c += 1800;
    }
    if (e == 1 || e == 11) c += a > 18 ? 1200 : 1700;
    else if (e == 6) c += a > 12 ? 260 : 980;
    if (a <= 6 && (e == 1 || e == 11 || e == 2 || e == 10)) c += 260;
    if (v >= 79) c += 40 + 16 * (v - 79);
  }
  // The flag marks the pair of voices 0 and 1, which is charged more than pairs with the lowest
  // voice. Semitone clashes count at any octave distance, while the tritone and whole-tone terms
  // apply only to close pairs. Pitches 52 and 55 count as a low close pair, but 53 and 56 do not.
  const auto pair = [&](double x, double y, bool upper) {
    const double h = std::fabs(x - y);
    const double k = jsmath::js_rem12(h);
    const bool low_close = h <= 3 && std::max(x, y) <= 60 && std::min(x, y) <= 52;
    double p = 0;
    if (x == y) p += upper ? 900 : 360;
    if (k == 1 || k == 11) {
      p += upper ? (h > 24 ? 1400 : 2000) : (h > 24 ? 1300 : 1800);
    } else {
      if (h <= 8 && k == 6) p += upper ? 1100 : 280;
      if (h <= 6 && (k == 2 || k == 10)) p += upper ? 280 : 120;
    }
    if (low_close) p += upper ? 620 : 340;
    return p;
  };
  c += pair(s[0], s[1], true) + pair(s[0], s[2], false) + pair(s[1], s[2], false);
  c += output_adapter_basic_triads_3v_above_shared::upper_pair_order_cost(s[0], s[1]);
  c += output_adapter_basic_triads_3v_above_shared::open_stack_sophistication(s, chord, std::span<const double>(pos.cur), m);
  return c;
}

// Gathers nearby steps and triad tones around useful distances from the melody, filters them by
// range, side and scale, and ranks the rest by movement, gap and triad membership.
std::vector<double> candidates(int role, double cur, bool w, const Position& pos) {
  const double m = pos.m;
  std::vector<double> pool{cur};
  for (const double o : {-15, -12, -10, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12, 15})
    add_unique(pool, cur + o);
  std::vector<double> anchors;
  if (role == 2) anchors = {cur, m - 5, m - 7, m - 9, m - 12, m - 15};
  else if (w) anchors = {cur, m + 3, m + 5, m + 7, m - 3, m - 5, m - 8, m - 12};
  else anchors = {cur, m + 3, m + 5, m + 7, m + 9, m + 12};
  for (const double a : anchors) {
    const double b = std::floor(a / 12);
    for (const double c : pos.triad)
      for (const double o : pitch_arithmetic::octave_indices(b, 2)) add_unique(pool, o * 12 + c);
  }
  const auto& args = pos.args;
  double lo = 0;
  double hi = 0;
  if (role == 2) {
    lo = bass_floor(m, args.harmonyMinPitchBass);
    hi = output_adapter_range_policy::get_voice_max_pitch(args.rangeContext, output_adapter_range_policy::VoiceDir::Below,
                                                          2);
  } else {
    lo = static_cast<double>(role) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
    hi = pos.lookups.ceiling;
  }
  std::vector<double> kept;
  for (const double x : pool) {
    if (!(lo <= x && x <= hi)) continue;
    // The lowest voice must be strictly under the melody. An upper voice must be strictly over it,
    // or merely different from it when the flag is set.
    const bool side = role == 2 ? x < m : w ? x != m : x > m;
    if (side && pos.lookups.in_scale(x)) kept.push_back(x);
  }
  const auto key = [&](double x) {
    double f = 0;
    double chord_pen = 0;
    if (role == 2) {
      const double d = m - x;
      f = 26 * std::max(0.0, x - m + 5) + 10 * nearest_distance(d, kBassTargets) + (d > 15 ? 42 * (d - 15) + 220 : 0) +
          (d <= 3 && m <= 54 ? 180 : 0);
      chord_pen = in_triad(pos.triad, x) ? 0 : 35;
    } else {
      const double a = std::fabs(x - m);
      f = 8 * nearest_distance(a, gap_table(role, w)) + (w && x < m && m - x < 3 ? 150 : 0) +
          (w && x > m && x - m < 3 ? 90 : 0);
      chord_pen = in_triad(pos.triad, x) ? 0 : 45;
    }
    return std::fabs(x - cur) + f + chord_pen;
  };
  tsr::stable_sort_by_key_nan_last(kept, key);
  // Sixteen per voice limits a position to 16 * 16 * 16 = 4096 combinations. The cut comes after
  // the sort, so the best ranked pitches survive.
  if (kept.size() > 16) kept.resize(16);
  if (role == 2) {
    std::vector<double> near;
    for (const double x : kept)
      if (m - x <= 15) near.push_back(x);
    // Distant bass pitches remain only when the shortened list has none within 15 of the melody.
    if (!near.empty()) kept = std::move(near);
  }
  // The list is never empty, but this fallback has passed none of the filters, which is why the
  // search loops test the sides again.
  if (kept.empty()) kept.push_back(cur);
  return kept;
}

// Whether the stack needs no search: in scale and triad, free of the listed
// clashes, the bass 5 to 15 under the melody.
bool clean(const Position& pos) {
  const Stack& p = pos.cur;
  const double m = pos.m;
  for (const double v : p) {
    if (pos.lookups.has_scale() && !pos.lookups.in_scale(v)) return false;
    if (!in_triad(pos.triad, v)) return false;
  }
  for (const double v : p) {
    // The distance is absolute, so this test does not notice an upper voice lying under the
    // melody. The caller's trigger covers that case.
    const double a = std::fabs(v - m);
    const double e = jsmath::js_rem12(a);
    if (a <= 12 && (e == 1 || e == 6 || e == 11)) return false;
  }
  const double g = std::fabs(p[1] - p[0]);
  const double k = jsmath::js_rem12(g);
  if (g <= 8 && (k == 1 || k == 6 || k == 11)) return false;
  if (g <= 5 && (k == 1 || k == 2 || k == 10 || k == 11)) return false;
  // Low upper pairs need more than 3 semitones: 57 and 60 fail, while 61 and 64 pass.
  if (std::max(p[0], p[1]) <= 60 && (!(g > 3) || (g <= 4 && (k == 1 || k == 2 || k == 10 || k == 11)))) return false;
  return 5 <= m - p[2] && m - p[2] <= 15;
}

// Counts voices, not distinct classes, so two voices on the same foreign class count twice.
int non_triad_count(const Stack& s, const Triad& t) {
  int n = 0;
  for (const double v : s) n += in_triad(t, v) ? 0 : 1;
  return n;
}

}  // namespace

bool redistributed_cleanup_accepts(double gain, bool below_allowed, bool fewer_non_triad) {
  // A gain of 20 is enough when a voice may go below the melody; otherwise it also needs fewer
  // voices outside the triad.
  return gain >= (below_allowed ? 18 : 24) || (gain >= 0 && fewer_non_triad);
}

// Searches and replaces the faulty stacks of the two-above-one-below shape, position by position.
void run_output_adapter_basic_triads_3v_above_redistributed_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vAboveRedistributedCleanupArgs& args) {
  if (args.melodyNotes.empty() || !args.placement || !args.preset || *args.preset != "basic-triads") return;
  if (voice_count != 3 || voices.size() < 3 || args.chordStates.empty()) return;
  const std::string_view placement = *args.placement;
  double above = placement == "above" ? 3 : placement == "both" ? 1 : 0;
  if (args.aboveVoiceCount) above = *args.aboveVoiceCount;
  if (std::isnan(above)) return;
  above = std::min(above, 3.0);
  // The placement defaults give 3, 1 or 0, so only an explicit voice count of 2 gets past this
  // test.
  if (!(above > 0) || above != 2) return;
  if (placement != "above" && placement != "both") return;
  const AboveStackLookups lookups(args.melodyNotes, args.chordStates, args.tonic, args.scalePitchClasses,
                                  args.rangeContext.harmonyMaxAbove, voices[0].notes);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  for (std::size_t j = 0; j < n; ++j) {
    const double t = voices[0].notes[j].start;
    const auto triad = lookups.triad_at(t);
    if (!triad) continue;
    Position pos{lookups, args};
    pos.triad = *triad;
    pos.m = lookups.melody_at(j, t);
    pos.cur = {voices[0].notes[j].pitch, voices[1].notes[j].pitch, voices[2].notes[j].pitch};
    const double m = pos.m;
    const Stack& p = pos.cur;
    pos.w0 = lookups.below_allowed(p[0], m);
    pos.w1 = lookups.below_allowed(p[1], m);
    const bool room = lookups.room(m);
    // A triggered position is searched even if its stack would pass as clean. For the upper voices
    // this also requires room above the melody.
    const bool triggered = (m >= p[0] && room) || p[2] >= m || (m >= p[1] && room);
    if (!triggered && clean(pos)) continue;
    const auto l0 = candidates(0, p[0], pos.w0, pos);
    const auto l1 = candidates(1, p[1], pos.w1, pos);
    const auto l2 = candidates(2, p[2], false, pos);
    // A refusal ends the whole pass, and stacks already written at earlier positions stay.
    if (!weigh_stacks(l0.size() * l1.size() * l2.size())) return;
    Stack best = p;
    const double current_cost = cost(p, pos);
    double best_cost = current_cost;
    for (const double a : l0) {
      if (a == m || (a <= m && !pos.w0)) continue;
      for (const double b : l1) {
        // The upper voices must ascend strictly, so unisons and crossings between them are never
        // scored as replacements.
        if (b <= a || b == m || (b <= m && !pos.w1)) continue;
        for (const double c : l2) {
          if (c >= m) continue;
          const Stack s{a, b, c};
          const double sc = cost(s, pos);
          // The margin keeps rounding noise from replacing a stack. On a tie the entry stack or
          // the earlier, better ranked combination stays.
          if (best_cost > sc + 0.000001) {
            best = s;
            best_cost = sc;
          }
        }
      }
    }
    if (best == p) continue;
    if (redistributed_cleanup_accepts(current_cost - best_cost, pos.w0 || pos.w1,
                                      non_triad_count(best, pos.triad) < non_triad_count(p, pos.triad))) {
      for (std::size_t v = 0; v < 3; ++v) voices[v].notes[j].pitch = best[v];
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_redistributed_cleanup
