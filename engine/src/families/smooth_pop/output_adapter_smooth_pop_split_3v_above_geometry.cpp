/*
 * Re-voices three harmony parts note by note so that voice 1 lies on top, voice 0 under it and
 * voice 2 below the melody. The run function gathers the facts of a note in a SplitNote, leaves
 * the stack alone if keeps_shape accepts it, and otherwise combines the ranked candidates of the
 * three voices. split_stack_cost prices each combination, and the cheapest is written back only if
 * it saves enough. Leaps are measured from the stack left at the note before, so notes must be
 * handled in order, and ceilings and the clean flag must be set before any candidate or cost is
 * computed.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_split_3v_above_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "adapter/output_adapter_range_semantics.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry {

namespace {

// What one stack cost of the search below weighs against the request's work
// (measured in bench/, BM_SpanRequests: its time over the voice search's time
// per candidate pair).
constexpr std::uint64_t kStackCostWork = 24;

using jsmath::js_max;
using jsmath::js_min;
using output_adapter_smooth_pop_line_helpers::add_unique;
using output_adapter_smooth_pop_line_helpers::one_of;
using output_adapter_smooth_pop_pair_above_shared::has_pitch_class;
using output_adapter_smooth_pop_pair_above_shared::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Grid scans above the melody; four octaves hold every answer and keep a
// scan from -inf finite.
constexpr int kGridSteps = 48;

using List = std::initializer_list<double>;
constexpr List kNearAbove = {3, 4, 5, 7, 8, 9, 12};
constexpr List kWide = {8, 9, 12, 15, 16, 19, 24};
constexpr List kBelow = {7, 8, 9, 10, 12, 15, 16, 19, 24};
constexpr List kInnerGap = {7, 8, 9, 10, 12, 15, 16};
constexpr List kOuterGap = {12, 15, 16, 19, 24};

// Distance from x to the nearest entry, so an exact hit costs nothing. For example, 10 against
// kNearAbove gives 1, because 9 is closest.
double fit(double x, List list) {
  double best = kInf;
  for (const double e : list) best = std::min(best, std::fabs(x - e));
  return best;
}

bool is(const std::optional<std::string_view>& text, std::string_view want) { return text && *text == want; }

// Without a scale each pitch passes, which is how an unset or empty scale switches the rule off.
bool in_scale(const std::optional<std::vector<double>>& scale, double x) {
  return !scale || has_pitch_class(*scale, pitch_class(x));
}

// Voice 0 aims close to the melody only when a clean pair fits above it; otherwise it shares the
// wide targets of voice 1, and both are then sought below the melody.
List target_list(const SplitNote& n, std::size_t v) {
  if (v == 2) return kBelow;
  return n.clean && v == 0 ? kNearAbove : kWide;
}

// d from the melody: at least 3, never a semitone class, no tritone within 8
// and no whole tone within 6.
bool clean_distance(double d) {
  const double r = jsmath::js_rem12(d);
  return d >= 3 && r != 1 && r != 11 && !(d <= 8 && r == 6) && !(d <= 6 && (r == 2 || r == 10));
}

double above_ceiling(const SmoothPopSplit3vAboveGeometryArgs& args, double voice, double m, double default_ceiling) {
  output_adapter_range_semantics::SmoothPopAboveMaxArgs a;
  if (args.placement) a.placement = std::string(*args.placement);
  a.voiceCount = 3;
  a.voiceIdx = voice;
  a.aboveVoiceCount = args.aboveVoiceCount.value_or(2);
  a.canonicalSide = output_adapter_range_semantics::VoiceDir::Above;
  a.melodyPitch = m;
  a.defaultMaxPitch = default_ceiling;
  a.harmonyMaxAboveStrictParallel = args.harmonyMaxAboveHeadroom;
  return output_adapter_range_semantics::resolve_smooth_pop_adaptive_above_max_pitch(a);
}

// Takes the first ceiling that lets a clean pair fit: the default, the adaptive limit r1, then r1
// raised towards m + 9 within the headroom. If none does, r1 is returned and the caller's own fit
// test fails with it too, which leaves the note not clean.
double split_top_ceiling(const SmoothPopSplit3vAboveGeometryArgs& args, const std::optional<std::vector<double>>& scale,
                         double m, double c0) {
  const double top = args.topDefaultCeiling;
  if (split_clean_upper_fit(scale, m, c0, top)) return top;
  const double r1 = above_ceiling(args, 1, m, top);
  if (split_clean_upper_fit(scale, m, c0, r1)) return r1;
  const double r2 = js_max(r1, js_min(m + 9, args.harmonyMaxAboveHeadroom));
  if (split_clean_upper_fit(scale, m, c0, r2)) return r2;
  return r1;
}

// True when the current stack may stay, which skips the search. With melody 60, the pitches 64, 67
// and 52 for voices 0, 1 and 2 pass if they are in the scale and no voice has moved by 12 or more.
bool keeps_shape(const SplitNote& n) {
  const auto [a, b, c] = n.current;
  const double m = n.melody;
  if (!(c < a && a < b && c < m) || (n.clean && !(m < a))) return false;
  if (split_harsh_near(std::fabs(a - m)) || split_harsh_near(std::fabs(b - m)) || split_harsh_near(m - c) ||
      split_harsh_near(b - a))
    return false;
  const double ac = std::fabs(a - c);
  if (ac <= 4 && std::max(a, c) <= 58) return false;
  if (ac <= 8 && one_of(jsmath::js_rem12(ac), {1, 6, 11})) return false;
  if (n.previous)
    for (std::size_t v = 0; v < 3; ++v)
      if (!(std::fabs(n.current[v] - (*n.previous)[v]) < 12)) return false;
  if (n.scale)
    for (const double x : n.current)
      if (!in_scale(n.scale, x)) return false;
  return true;
}

}  // namespace

// For non-negative whole semitones this picks out 1, 2 and 6. A unison passes, and so do 13 and
// 18, which are of class 1 and 6 but too wide.
bool split_harsh_near(double d) {
  const double r = jsmath::js_rem12(d);
  return (d <= 8 && one_of(r, {1, 6, 11})) || (d <= 6 && one_of(r, {1, 2, 10, 11}));
}

// Small moves stay cheap and wide ones become nearly prohibitive: 9 costs 4.05, 10 costs 128.5, 11
// costs 142.95 and 12 costs 847.4.
double split_leap_cost(double t) {
  if (t < 10) return 0.45 * t;
  if (t < 12) return 0.45 * t + 110 + 14 * (t - 9);
  return 0.45 * t + 780 + 62 * (t - 11);
}

// Scans semitone steps up from the melody for a lower and an upper pitch. With melody 60 and no
// scale the first pair to pass is 63 and 67, so low must reach 63 and high 67. Raising either
// ceiling can only admit more pairs.
bool split_clean_upper_fit(const std::optional<std::vector<double>>& scale, double m, double low, double high) {
  for (int i = 1; i <= kGridSteps && m + i <= low; ++i) {
    const double x = m + i;
    if (!in_scale(scale, x) || !clean_distance(x - m)) continue;
    for (int j = i + 1; j <= kGridSteps && m + j <= high; ++j) {
      const double y = m + j;
      if (!in_scale(scale, y) || y - m < 5 || !clean_distance(y - m)) continue;
      if (y - x > 3 && !split_harsh_near(y - x)) return true;
    }
  }
  return false;
}

// Ranks one pitch for one voice without looking at the other two; lower is better. Take melody 60,
// chord classes 0, 4 and 7, a clean note and no previous stack, with voice 0 at 62. Moving to 64
// scores 2, while staying scores 286: 10 for missing the target 3, 16 for being off the chord and
// 260 for lying nearer than 3.
double split_candidate_key(const SplitNote& n, std::size_t v, double x) {
  const bool s = v == 2;
  const double m = n.melody;
  const double d = x - m;
  const double q = n.current[v];
  double key = std::fabs(x - q) + (s ? 8 : 10) * fit(std::fabs(d), target_list(n, v));
  if (!has_pitch_class(n.pcs, pitch_class(x))) key += s ? 12 : 16;
  if (n.previous) key += (s ? 1.4 : 1.0) * split_leap_cost(std::fabs(x - (*n.previous)[v]));
  if (v == 0 && n.clean && d < 3) key += 260;
  if (v == 1 && n.clean && d < 6) key += 140;
  if (s) {
    if (m - x < 5) key += 180;
    if (n.root && n.fifth && pitch_class(x) != *n.root && pitch_class(x) != *n.fifth) key += 10;
  }
  return key;
}

// Collects pitches around the current and previous ones, the target distances and the chord tones,
// then drops those outside the range, the scale or the wanted side of the melody. The result holds
// at least one pitch, so the search has something to try for each voice.
std::vector<double> split_voice_candidates(const SplitNote& n, std::size_t v) {
  const double m = n.melody;
  const double q = n.current[v];
  double floor = n.floorUpper, ceiling = v == 0 ? n.lowerCeiling : n.topCeiling;
  if (v == 2) {
    floor = m <= 46 ? 30 : m <= 52 ? 31 : m <= 58 ? 33 : n.floorBass;
    double w = n.belowCeiling;
    // A melody of 86 lifts this ceiling to at least 82, whatever the configured limit. The cap at
    // m - 1 on the next line still keeps voice 2 below the melody.
    if (m >= 84) w = js_max(w, js_min(m - 4, 96));
    ceiling = js_min(w, m - 1);
  }
  // When no clean pair fits, the upper voices are sought below the melody too, so both the target
  // offsets and the side filter turn around.
  const bool under = v == 2 || !n.clean;
  std::vector<double> raw{q};
  for (const double k : {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                         1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 19, 24}) {
    add_unique(raw, q + k);
    if (n.previous) add_unique(raw, (*n.previous)[v] + k);
  }
  if (n.previous) add_unique(raw, (*n.previous)[v]);
  for (const double e : target_list(n, v)) add_unique(raw, under ? m - e : m + e);
  std::vector<double> refs{q, m, n.current[0], n.current[1], n.current[2]};
  if (n.previous) refs.push_back((*n.previous)[v]);
  for (const double r : refs) {
    const double d = std::floor(r / 12);
    for (const double p : n.pcs)
      for (int k = -3; k <= 3; ++k) add_unique(raw, p + 12 * (d + k));
  }
  std::vector<std::pair<double, double>> kept;
  for (const double x : raw) {
    if (!(x >= floor && x <= ceiling) || !in_scale(n.scale, x)) continue;
    if (under ? !(x < m) : !(x > m)) continue;
    kept.emplace_back(split_candidate_key(n, v, x), x);
  }
  // Nothing survived the filters, so a single default pitch is clamped into the range, with the
  // floor winning over a lower ceiling. It may miss the scale or the voice order, which
  // split_stack_cost then charges or refuses.
  if (kept.empty()) {
    const double g0 = v == 2 ? m - 8 : !n.clean ? m - 12 : v == 1 ? m + 9 : m + 4;
    return {js_max(floor, js_min(ceiling, g0))};
  }
  // On equal keys the stable sort keeps insertion order, so the current pitch, added first, wins a
  // tie. The cap of 18 limits the search to 18 * 18 * 18 = 5832 stacks.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t i = 0; i < kept.size() && i < 18; ++i) out.push_back(kept[i].second);
  return out;
}

// Prices the three voices together. Infinity marks an order that may not be chosen at all; the
// other rules are only charges, so a stack with a flaw can still win when the alternatives are
// worse.
double split_stack_cost(const SplitNote& n, const Stack& x) {
  const auto [x0, x1, x2] = x;
  const double m = n.melody;
  if (x0 >= x1 || x2 >= m || x2 >= x0 || (n.clean && (x0 <= m || x1 <= m))) return kInf;
  const double o = std::fabs(x0 - m), u = std::fabs(x1 - m), dm = m - x2, s = x1 - x0;
  const double w = std::fabs(x0 - x2), h = std::fabs(x1 - x2);
  const bool low = std::max(x0, x2) <= 58;
  const bool below0 = x0 <= m, below1 = x1 <= m;
  const auto [a, b, c] = n.current;
  double cost = 0.9 * std::fabs(x0 - a) + 0.95 * std::fabs(x1 - b) + 0.75 * std::fabs(x2 - c);
  if (n.previous) {
    const auto [pa, pb, pc] = *n.previous;
    cost += split_leap_cost(std::fabs(x0 - pa)) + split_leap_cost(std::fabs(x1 - pb)) +
            1.5 * split_leap_cost(std::fabs(x2 - pc));
  }
  cost += below0 ? 14 * fit(o, kWide) : 20 * fit(o, kNearAbove);
  cost += (below1 ? 12 : 16) * fit(u, kWide);
  cost += 10 * fit(dm, kBelow) + 12 * fit(s, kNearAbove) + 7 * fit(w, kInnerGap) + 6 * fit(h, kOuterGap);

  // These are the two halves of split_harsh_near, kept apart so each can have its own price. They
  // add up: a gap s of 1 is charged 3000, 900 and 1200, while a gap of 2 escapes the 3000.
  const auto harsh = [](double d) { return d <= 8 && one_of(jsmath::js_rem12(d), {1, 6, 11}); };
  const auto close = [](double d) { return d <= 6 && one_of(jsmath::js_rem12(d), {1, 2, 10, 11}); };
  if (below0 || below1) cost += 44;
  if (!below0 && o < 3) cost += 1300;
  if (!below1 && u < 5) cost += 540;
  if (dm < 5) cost += 760;
  if (harsh(o)) cost += below0 ? 1200 : 1700;
  if (close(o)) cost += below0 ? 260 : 420;
  if (harsh(u)) cost += below1 ? 900 : 1200;
  if (close(u)) cost += below1 ? 180 : 280;
  if (harsh(dm)) cost += 900;
  if (close(dm)) cost += 260;
  if (harsh(s)) cost += 3000;
  if (close(s)) cost += 900;
  if (s <= 2) cost += 1200;
  if (harsh(w)) cost += low ? 760 : 420;
  if (close(w)) cost += low ? 260 : 120;
  if (harsh(h)) cost += 260;
  if (low && w <= 4) cost += 980;
  if (n.scale && (!in_scale(n.scale, x0) || !in_scale(n.scale, x1) || !in_scale(n.scale, x2))) cost += 1800;
  if (!has_pitch_class(n.pcs, pitch_class(x0))) cost += 48;
  if (!has_pitch_class(n.pcs, pitch_class(x1))) cost += 36;
  if (!has_pitch_class(n.pcs, pitch_class(x2))) cost += 24;

  // Position within a group of four time units. With the root in voice 2, time 6 gives 2 and earns
  // 24, while time 7 gives 3 and earns 10.
  const double beat = n.time - 4 * std::trunc(n.time / 4);
  if (n.root && pitch_class(x2) == *n.root) {
    cost -= (beat == 0 || beat == 2) ? 24 : 10;
  } else if (n.fifth && pitch_class(x2) == *n.fifth) {
    cost -= 8;
  }
  return cost;
}

// Keeps each stack in the split shape: voice 1 on top, voice 0 under it
// (above the melody where a clean pair fits) and voice 2 below the melody.
void run_output_adapter_smooth_pop_split_3v_above_geometry_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopSplit3vAboveGeometryArgs& args) {
  const bool two_above = args.aboveVoiceCount && *args.aboveVoiceCount == 2;
  const bool placement_ok = is(args.placement, "above") || (is(args.placement, "both") && two_above);
  if (args.melodyNotes.empty() || !placement_ok || !is(args.preset, "smooth-pop-chords") || voice_count != 3 ||
      voices.size() < 3 || (args.aboveVoiceCount && !two_above) || args.chordStates.empty())
    return;
  std::optional<std::vector<double>> scale;
  if (args.scalePitchClasses && !args.scalePitchClasses->empty())
    scale = std::vector<double>(args.scalePitchClasses->begin(), args.scalePitchClasses->end());
  const std::vector<output_adapter_chord_metadata::MetaChordState> chords(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(chords);
  // Only positions present in all three voices form a stack; extra notes of a longer voice keep
  // their pitch.
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  const double below_ceiling = output_adapter_range_policy::get_voice_max_pitch(
      args.rangeContext, output_adapter_range_policy::VoiceDir::Below, 2);
  std::optional<Stack> previous;
  const auto stack_at = [&](std::size_t i) {
    return Stack{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
  };
  for (std::size_t i = 0; i < n; ++i) {
    // A request whose work is spent stops here; the request chain refuses it.
    if (work_count::request_spent()) return;
    SplitNote note;
    note.time = voices[0].notes[i].start;
    note.melody = output_adapter_smooth_pop_line_helpers::melody_pitch_for_note(args.melodyNotes, i, note.time);
    note.current = stack_at(i);
    auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, i, note.time,
                                                                                   args.tonic.value_or(0));
    // Without chord tones the stack stays as it is, but it still serves as the reference for the
    // next note's leaps.
    if (info.pcs.empty()) {
      previous = note.current;
      continue;
    }
    note.pcs = std::move(info.pcs);
    note.root = info.rootPc;
    note.fifth = info.fifthPc;
    note.previous = previous;
    note.scale = scale;
    note.floorBass = args.harmonyMinPitchBass;
    note.floorUpper = args.harmonyMinPitchUpper;
    note.belowCeiling = below_ceiling;
    const double m = note.melody;
    // The order matters: the top ceiling is derived from the lower one, and the clean flag from
    // both.
    note.lowerCeiling = above_ceiling(args, 0, m, args.rangeContext.harmonyMaxAbove);
    note.topCeiling = split_top_ceiling(args, scale, m, note.lowerCeiling);
    note.clean = split_clean_upper_fit(scale, m, note.lowerCeiling, note.topCeiling);
    if (!keeps_shape(note)) {
      const std::vector<double> k0 = split_voice_candidates(note, 0);
      const std::vector<double> k1 = split_voice_candidates(note, 1);
      const std::vector<double> k2 = split_voice_candidates(note, 2);
      // Booked ahead of the search and for the full product, although the loops skip misordered
      // stacks. Three full lists make 5832 * 24 = 139968.
      work_count::advance_passes(kStackCostWork * k0.size() * k1.size() * k2.size());
      const double base = split_stack_cost(note, note.current);
      double best = base;
      Stack choice = note.current;
      for (const double x0 : k0) {
        if (note.clean && x0 <= m) continue;
        for (const double x1 : k1) {
          if (x1 <= x0 || (note.clean && x1 <= m)) continue;
          for (const double x2 : k2) {
            if (x2 >= m || x2 >= x0) continue;
            const double cost = split_stack_cost(note, {x0, x1, x2});
            // The small margin keeps rounding noise from replacing an earlier stack of equal cost.
            if (cost + 0.000001 < best) {
              best = cost;
              choice = {x0, x1, x2};
            }
          }
        }
      }
      // A misordered current stack has an infinite base, so a finite choice always clears the
      // threshold. Otherwise a gain below 10 is not worth moving notes for.
      if (choice != note.current && base - best >= 10)
        for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = choice[v];
    }
    // Read back after the write, so the next note measures its leaps from the new pitches.
    previous = stack_at(i);
  }
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_split_3v_above_geometry
