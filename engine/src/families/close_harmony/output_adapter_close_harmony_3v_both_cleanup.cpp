/*
 * Repairs three-voice stacks that have one voice above the melody and two below, working through
 * the note indexes one at a time. Each index gets a Position holding the melody pitch, chord,
 * scale and range limits; needs_repair decides from it whether the stack is touched at all. If so,
 * voice_candidates builds a ranked shortlist per voice, and search tries their combinations,
 * priced by cost_of. The current stack is the one to beat and is replaced whole or not at all.
 * Costs are measured from the current pitches of the same index, so one repair does not steer the
 * next.
 */
#include "families/close_harmony/output_adapter_close_harmony_3v_both_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "adapter/pitch_arithmetic.hpp"
#include "families/close_harmony/close_harmony_line_support.hpp"
#include "families/close_harmony/output_adapter_close_harmony_range_semantics.hpp"
#include "request/defaults.hpp"
#include "request/tune_lookup.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_3v_both_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;
namespace rp = output_adapter_range_policy;
using Stack = std::array<double, 3>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Steps tried from a voice's current pitch. Moves of 6 and 11 semitones are absent, though such
// pitches can still enter as chord tones.
constexpr double kMoves[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};
// Distances from the melody, in semitones, that carry no misfit charge: kFit0 for the voice above,
// kFit1 for the upper voice below, kFit2 for the lowest.
constexpr double kFit0[] = {3, 4, 5, 7, 8};
constexpr double kFit1[] = {3, 4, 5, 7, 8, 9};
constexpr double kFit2[] = {7, 8, 9, 10, 12, 14, 15};
// Bounds the search at 14 * 14 * 14 = 2744 stacks per position.
constexpr std::size_t kKeep = 14;
constexpr double kMinGain = 18;
// What one stack cost weighs against the request's work budget: about as
// long as this many candidate pairs of the voice search (bench/, the
// close-harmony rows of BM_HeavyShapes).
constexpr std::uint64_t kUnitsPerCost = 48;

// H: semitone, tritone, major seventh; S: seconds and sevenths.
constexpr auto in_h = close_harmony_line_support::harsh_class;
constexpr auto in_s = close_harmony_line_support::second_class;
constexpr auto cls = close_harmony_line_support::folded;
// Every deep pair is also a low pair, so charges for both add up in cost_of. Pitches 58 and 50 are
// both; 65 and 60 are low only.
bool low_pair(double s1, double s2) { return std::min(s1, s2) <= 69 && std::max(s1, s2) <= 72; }
bool deep_pair(double s1, double s2) { return std::max(s1, s2) <= 58; }

// The chord at one position and what the cost reads of the request.
struct Position {
  double m = 0;
  double t = 0;
  Stack current{};
  std::vector<double> pcs;
  std::optional<double> root;
  std::optional<double> third;  // only under the missing-third switch with a known root
  std::array<double, 3> floor{};
  std::array<double, 3> ceiling{};
  // Borrowed from the pass and dereferenced by scale_tone, so it must be set before any scale
  // test. An empty optional behind it lets every pitch pass.
  const std::optional<std::vector<double>>* scale = nullptr;

  bool chord_tone(double x) const { return contains(pcs, pitch_class(x)); }
  bool scale_tone(double x) const { return !*scale || contains(**scale, pitch_class(x)); }
  // Positive while the voice is on its own side of the melody.
  double dist(std::size_t v, double x) const { return v == 0 ? x - m : m - x; }
  // The melody itself may supply the third. A melody one semitone from the third switches the rule
  // off, because adding the third would rub: with third 4 and melody class 5 the smaller
  // difference is 1.
  bool third_missing(const Stack& s) const {
    if (!third) return false;
    const double pm = pitch_class(m);
    if (std::min(pitch_class(*third - pm), pitch_class(pm - *third)) == 1) return false;
    return pm != *third && pitch_class(s[0]) != *third && pitch_class(s[1]) != *third && pitch_class(s[2]) != *third;
  }
};

// Returns at the first fault found. Order is tested first, so the gaps computed further down are
// known to be positive.
bool needs_repair(const Position& p) {
  const auto [c0, c1, c2] = p.current;
  const double m = p.m;
  if (!(c2 < c1 && c1 < m && m < c0)) return true;
  if (p.third_missing(p.current)) return true;
  const double e0 = std::fabs(c0 - m), e1 = std::fabs(c1 - m), e2 = std::fabs(c2 - m);
  if ((e0 <= 8 && in_h(cls(c0, m))) || (e0 <= 6 && in_s(cls(c0, m)))) return true;
  if ((e1 <= 8 && in_h(cls(c1, m))) || (e1 <= 6 && in_s(cls(c1, m)))) return true;
  // The lowest voice has a second band beyond the octave's edge: a major seventh at 11 semitones
  // counts, while a tritone plus octave at 18 does not.
  if ((e2 <= 8 && in_h(cls(c2, m))) || (10 <= e2 && e2 <= 14 && in_h(cls(c2, m)))) return true;
  if (c2 < m && pitch_class(c2) == pitch_class(m)) return true;
  const double g01 = c0 - c1;
  if ((g01 <= 8 && in_h(cls(c0, c1))) || (g01 <= 6 && in_s(cls(c0, c1)))) return true;
  const double g12 = c1 - c2;
  const double k12 = cls(c1, c2);
  const bool deep = deep_pair(c1, c2);
  const bool low = low_pair(c1, c2);
  if (deep && (g12 <= 3 || (g12 <= 8 && in_h(k12)) || (g12 <= 5 && in_s(k12)))) return true;
  if (low && ((g12 <= 8 && in_h(k12)) || (g12 <= 6 && in_s(k12)) || g12 <= 4)) return true;
  // A deep pair must be two chord tones and may not double a pitch class within an octave; 55 over
  // 43 is sent to repair.
  if (deep) {
    const int tones = (p.chord_tone(c1) ? 1 : 0) + (p.chord_tone(c2) ? 1 : 0);
    if ((pitch_class(c1) == pitch_class(c2) && g12 <= 12) || tones < 2) return true;
  }
  if (!deep && low && pitch_class(c1) == pitch_class(c2) && g12 <= 12) return true;
  return !p.scale_tone(c0) || !p.scale_tone(c1) || !p.scale_tone(c2);
}

// Pools nearby steps and chord tones around the anchors, drops what is out of bounds, then keeps
// the best ranked. The list is never empty: with nothing left it holds the current pitch, even if
// that breaks the bounds.
std::vector<double> voice_candidates(const Position& p, std::size_t v) {
  const double c = p.current[v];
  const double m = p.m;
  std::vector<double> raw{c};
  for (const double d : kMoves) add_unique(raw, c + d);
  std::vector<double> anchors;
  if (v == 0) {
    anchors = {c, m + 3, m + 4, m + 5, m + 7, m + 9};
  } else if (v == 1) {
    anchors = {c, m - 3, m - 4, m - 5, m - 7, m - 9, m - 12};
  } else {
    anchors = {c, m - 7, m - 9, m - 10, m - 12, m - 15, m - 19};
  }
  // Adds pitch class q in five octaves around a. For a = 67 and q = 4 the base octave is 5, giving
  // 40, 52, 64, 76 and 88.
  const auto octaves = [&raw](double a, double q) {
    const double o = std::floor(a / 12);
    for (int k = -2; k <= 2; ++k) add_unique(raw, (o + k) * 12 + pitch_class(q));
  };
  for (const double a : anchors) {
    for (const double q : p.pcs) octaves(a, q);
  }
  if (v == 2 && p.root) {
    for (const double a : {c, m - 9, m - 12, m - 15, m - 19}) octaves(a, *p.root);
  }
  std::vector<double> kept;
  // Ceilings are enforced here alone, since cost_of does not check them. The current pitch gets no
  // exemption, and a unison with the melody fails the strict side test.
  for (const double x : raw) {
    const bool side = v == 0 ? x > m : x < m;
    if (p.floor[v] <= x && x <= p.ceiling[v] && side && p.scale_tone(x)) kept.push_back(x);
  }
  if (kept.empty()) return {c};
  // Ranks a pitch without regard to the other voices. For voice 1 with m = 72 and c = 70, chord
  // tone 67 scores 3 for movement, while staying on a chord tone 70 scores 18 + 140 = 158.
  const auto key = [&](double x) {
    const double d = p.dist(v, x);
    double k = std::fabs(x - c);
    if (v == 0) {
      k += (p.chord_tone(x) ? 0 : 10) + 18 * nearest_distance(d, kFit0) + (d < 3 ? 150 : 0);
    } else if (v == 1) {
      k += (p.chord_tone(x) ? 0 : 26) + 18 * nearest_distance(d, kFit1) + (d < 3 ? 140 : 0);
    } else {
      k += (p.chord_tone(x) ? 0 : 30) + 11 * nearest_distance(d, kFit2) + (d < 7 ? 60 : 0);
      if (p.root && pitch_class(x) != *p.root) k += 8;
    }
    return k;
  };
  // A stable sort keeps equal keys in pool order, with the current pitch first, so the cut to
  // kKeep is repeatable.
  tsr::stable_sort_by_key_nan_last(kept, key);
  if (kept.size() > kKeep) kept.resize(kKeep);
  return kept;
}

// Lower is better, and bonuses can take the total below zero. A stack out of order is infinite,
// but its work is still charged to the budget.
double cost_of(const Stack& s, const Position& p) {
  work_count::advance_passes(kUnitsPerCost);
  const auto [s0, s1, s2] = s;
  const double m = p.m;
  if (!(s2 < s1 && s1 < m && m < s0)) return kInf;
  // The bonus for a root in the lowest voice doubles on beats 0 and 2 of each group of four. A
  // start of 6 gives 32, a start of 5 gives 16; the comparison is exact.
  const double beat = std::fmod(p.t, 4.0);
  const double w = (beat == 0 || beat == 2) ? 32 : 16;
  const bool deep = deep_pair(s1, s2);
  const bool low = low_pair(s1, s2);
  double total = 0;
  // Voice 0.
  {
    const double d = s0 - m;
    const double e = std::fabs(d);
    const double k = cls(s0, m);
    total += 1.15 * std::fabs(s0 - p.current[0]) + 18 * nearest_distance(d, kFit0);
    if (!p.scale_tone(s0)) total += 1200;
    if (!p.chord_tone(s0)) total += 12;
    // Below the floor is charged, not refused, so a current stack that is too low still gets a
    // finite cost to compare with.
    if (s0 < p.floor[0]) total += 1100;
    if (d < 3) total += 1200;
    if (e <= 8 && in_h(k)) total += 840;
    if (e <= 5 && in_s(k)) total += 180;
    if (3 <= d && d <= 7) total -= 24;
  }
  // Voice 1.
  {
    const double d = m - s1;
    const double e = std::fabs(d);
    const double k = cls(s1, m);
    total += 1.15 * std::fabs(s1 - p.current[1]) + 18 * nearest_distance(d, kFit1);
    if (!p.scale_tone(s1)) total += 1200;
    if (!p.chord_tone(s1)) total += 180;
    if (s1 < p.floor[1]) total += 1100;
    // The two distance charges stack: 2 semitones below the melody costs 1380, 3 semitones costs
    // 180.
    if (d < 3) total += 1200;
    if (d < 4) total += 180;
    if (e <= 8 && in_h(k)) total += 980;
    if (e <= 6 && in_s(k)) total += 260;
    if (deep && !p.chord_tone(s1)) total += 200;
    if (4 <= d && d <= 9) total -= 20;
  }
  // Voice 2.
  {
    const double d = m - s2;
    const double e = std::fabs(d);
    const double k = cls(s2, m);
    total += 0.9 * std::fabs(s2 - p.current[2]) + 10 * nearest_distance(d, kFit2);
    if (!p.scale_tone(s2)) total += 1200;
    if (!p.chord_tone(s2)) total += 140;
    if (s2 < p.floor[2]) total += 1100;
    if (d < 7) total += 260;
    if (deep && e <= 8 && in_h(k)) total += 260;
    if (deep && e <= 6 && in_s(k)) total += 110;
    if (10 <= e && e <= 14 && in_h(k)) total += deep ? 320 : 220;
    if (pitch_class(s2) == pitch_class(m) && m - s2 >= 10) total += 720;
    // Grows with depth: pitch 26 adds 36.
    if (s2 < 29) total += 12 * (29 - s2);
    if (p.root) {
      // Semitones above the root, wrapped into one octave: root 9 and pitch class 4 give 7, which
      // earns the small bonus.
      const double iv = pitch_class(pitch_class(s2) - *p.root);
      if (iv == 0) {
        total -= w;
      } else if (iv == 7) {
        total -= 10;
      } else if (deep && iv != 3 && iv != 4) {
        total += 24;
      }
    }
  }
  const int tones = (p.chord_tone(s1) ? 1 : 0) + (p.chord_tone(s2) ? 1 : 0);
  // Comes on top of the per-voice charges. A deep voice 1 off the chord pays 180 + 200 + 220 =
  // 600.
  total += (2 - tones) * (deep ? 220 : 140);
  for (const auto& [a, b] : {std::pair{s0, s1}, std::pair{s0, s2}, std::pair{s1, s2}}) {
    const double d = std::fabs(a - b);
    const double k = cls(a, b);
    if (d <= 8 && in_h(k)) total += 520;
    if (d <= 6 && in_s(k)) total += 180;
  }
  const double g01 = s0 - s1;
  const double k01 = cls(s0, s1);
  if (g01 <= 8 && in_h(k01)) total += 520;
  if (g01 <= 6 && in_s(k01)) total += 180;
  if (4 <= g01 && g01 <= 9 && !in_h(k01)) total -= 24;
  const double g12 = s1 - s2;
  const double k12 = cls(s1, s2);
  // These tiers accumulate with each other and with the pair loop. A deep pair 2 semitones apart
  // pays 1200 + 920 + 320 + 240 + 280 here and 180 in the loop, 3140 in all.
  if (g12 <= 2) total += 1200;
  if (deep && g12 <= 3) total += 920;
  if (deep && g12 <= 4) total += 320;
  if (deep && g12 <= 8 && in_h(k12)) total += 820;
  if (deep && g12 <= 5 && in_s(k12)) total += 240;
  if (low && g12 <= 8 && in_h(k12)) total += 920;
  if (low && g12 <= 6 && in_s(k12)) total += 280;
  if (deep && 5 <= g12 && g12 <= 9) total -= 90;
  if (low && 4 <= g12 && g12 <= 9 && !in_h(k12)) total -= 80;
  if (low && pitch_class(s1) == pitch_class(s2) && g12 <= 12) total += 220;
  if (p.third_missing(s)) total += 1500;
  return total;
}

// Depth is the voice index, and partial is scratch space overwritten on the way. The caller must
// seed best and best_cost together, as they are changed only when a stack beats them.
void search(std::size_t depth, Stack& partial, const std::array<std::vector<double>, 3>& lists, const Position& p,
            Stack& best, double& best_cost) {
  if (depth == 3) {
    if (!(partial[0] > p.m && partial[1] < p.m && partial[2] < p.m && partial[2] < partial[1])) return;
    const double c = cost_of(partial, p);
    // The small margin makes ties and rounding noise keep the earlier stack, so the current one
    // wins a draw.
    if (best_cost > c + 1e-6) {
      best = partial;
      best_cost = c;
    }
    return;
  }
  for (const double x : lists[depth]) {
    // Skipping wrong-side pitches before descending avoids spending work budget on stacks that
    // would cost infinity.
    if (depth == 0 && !(x > p.m)) continue;
    if (depth >= 1 && !(x < p.m)) continue;
    if (depth == 2 && !(x < partial[1])) continue;
    partial[depth] = x;
    search(depth + 1, partial, lists, p, best, best_cost);
  }
}

}  // namespace

void run_output_adapter_close_harmony_3v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                           std::size_t voice_count,
                                                           const CloseHarmony3vBothCleanupArgs& args) {
  // Re-chooses the one-above-two-below stack at every position that rubs, leaves its order or lacks the third.
  const auto requested = args.requestedPlacement ? args.requestedPlacement : args.placement;
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "both" || requested != "both" ||
      voice_count != 3 || voices.size() < 3 || (args.aboveVoiceCount && *args.aboveVoiceCount != 1) ||
      args.chordStates.empty()) {
    return;
  }
  // Left empty when no scale is given, which turns the scale tests off. It must outlive the loop
  // because each Position points at it.
  std::optional<std::vector<double>> scale;
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    scale.emplace();
    for (const double x : *args.scalePitchClasses) add_unique(*scale, pitch_class(x));
  }
  const bool third_rule = defaults::switches::close_3v_third();
  const double tonic = args.tonic.value_or(0);
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const auto& rc = args.rangeContext;
  // The shortest voice sets the limit, so index i is valid in all three.
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // A spent work budget ends the search (the request is refused).
    if (!work_count::within_budget(0)) return;
    Position p;
    p.t = voices[0].notes[i].start;
    p.m = tune_lookup::tune_by_index(args.melodyNotes, i, p.t);
    p.current = {voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, p.t, tonic);
    // Without a chord there is nothing to judge against, so the notes stay as they are.
    if (info.pcs.empty()) continue;
    p.pcs = info.pcs;
    p.root = info.rootPc;
    // Takes the first chord tone 3 or 4 semitones above the root: root 7 with tone 11 gives third
    // 11. A chord with neither leaves the third unset, and third_missing then stays false.
    if (third_rule && p.root) {
      for (const double q : p.pcs) {
        const double iv = pitch_class(pitch_class(q) - *p.root);
        if (iv == 3 || iv == 4) {
          p.third = pitch_class(q);
          break;
        }
      }
    }
    p.scale = &scale;
    output_adapter_close_harmony_range_semantics::CloseHarmonyAdaptiveMinArgs fa;
    fa.placement = "both";
    fa.voiceCount = 3;
    fa.melodyPitch = p.m;
    fa.harmonyMinPitchBass = args.harmonyMinPitchBass;
    fa.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
    // The voice above uses the plain upper minimum, while the two below get floors resolved with
    // the melody pitch. The argument struct is reused, so voiceIdx must be set before each call.
    p.floor[0] = args.harmonyMinPitchUpper;
    fa.voiceIdx = 1;
    p.floor[1] = output_adapter_close_harmony_range_semantics::resolve_close_harmony_adaptive_min_pitch(fa);
    fa.voiceIdx = 2;
    p.floor[2] = output_adapter_close_harmony_range_semantics::resolve_close_harmony_adaptive_min_pitch(fa);
    p.ceiling[0] = rp::get_voice_max_pitch(rc, rp::VoiceDir::Above, 0);
    p.ceiling[1] = rp::get_voice_max_pitch(rc, rp::VoiceDir::Below, 1);
    p.ceiling[2] = rp::get_voice_max_pitch(rc, rp::VoiceDir::Below, 2);
    if (!needs_repair(p)) continue;
    const std::array<std::vector<double>, 3> lists = {voice_candidates(p, 0), voice_candidates(p, 1),
                                                      voice_candidates(p, 2)};
    Stack best = p.current;
    // Infinite when the current stack is out of order, so any finite stack found then clears
    // kMinGain.
    const double own = cost_of(p.current, p);
    double best_cost = own;
    Stack partial{};
    search(0, partial, lists, p, best, best_cost);
    // Tested on the winner alone: if voice 1 gains a harsh interval with the melody, the position
    // keeps its notes and no runner-up is tried.
    const bool new_rub = in_h(cls(best[1], p.m)) && !in_h(cls(p.current[1], p.m));
    if (best != p.current && own - best_cost >= kMinGain && !new_rub) {
      for (std::size_t v = 0; v < 3; ++v) voices[v].notes[i].pitch = best[v];
    }
  }
}

}  // namespace harmony_core::engine::output_adapter_close_harmony_3v_both_cleanup
