/*
 * Repairs three-voice stacks with one voice above the melody and two below it, in four stages that
 * rewrite pitches in place. A local search fixes stacks that break a vertical rule, a bass step
 * removes semitones against the melody, a sequence search smooths octave leaps, and a replay works
 * on what is still wrong. Each stage rereads the voices, so it builds on the writes of the one
 * before and their order matters. The stages share one stack score, where lower is better, and
 * mostly one candidate builder. Stack scoring charges the request's work budget, which can end the
 * pass early.
 */
#include "families/gospel/output_adapter_gospel_3v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_gospel_3v_both_cleanup {

namespace {

// What one stack cost weighs against the request's work budget: about as
// long as this many candidate pairs of the voice search (bench/, the gospel
// rows of BM_HeavyShapes).
constexpr std::uint64_t kUnitsPerStack = 120;

namespace cm = output_adapter_chord_metadata;
namespace rp = output_adapter_range_policy;
using output_adapter_types::OutputHarmonyVoice;

double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
// The class is not folded, so a semitone appears as 1 or 11: 60 against 73 gives 1, 60 against 71
// gives 11. The predicates below therefore list both forms.
double dc(double a, double b) { return jsmath::js_rem12(std::fabs(a - b)); }
bool semi(double c) { return c == 1 || c == 11; }
bool semi_tri(double c) { return c == 1 || c == 6 || c == 11; }
bool seconds(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }
bool any_rub(double c) { return c == 1 || c == 2 || c == 6 || c == 10 || c == 11; }

// Reduces `p` but not the list, so the list must already hold classes from 0 up to 12.
bool has_pc(std::span<const double> list, double p) {
  const double c = pc(p);
  return std::any_of(list.begin(), list.end(), [&](double x) { return x == c; });
}

void push_unique(std::vector<double>& list, double x) {
  if (std::find(list.begin(), list.end(), x) == list.end()) list.push_back(x);
}

// The chord's pitch classes at five octaves around `anchor`.
void add_octaves(std::vector<double>& list, std::span<const double> chord, double anchor) {
  // The octave comes from the anchor: around 55 it is 4, so class 0 yields 24, 36, 48, 60 and 72.
  // A chord tone may thus land more than an octave from the anchor, and callers filter by range
  // afterwards.
  const double k = std::floor(anchor / 12.0);
  for (double q : chord)
    for (double o = -2; o <= 2; o += 1) push_unique(list, q + 12.0 * (k + o));
}

// The match is exact: 6 leaves 2 and counts, 2.5 does not. Truncation keeps the sign, so -2 leaves
// -2 and does not count either.
bool strong_beat(double t) {
  const double x = t - 4.0 * std::trunc(t / 4.0);
  return x == 0 || x == 2;
}

// Three voices cover at most three classes, so a chord of four distinct classes has a count of at
// least 1 whatever the stack.
int missing_count(std::span<const double> chord, const double (&s)[3]) {
  int missing = 0;
  for (double q : chord)
    if (pc(s[0]) != q && pc(s[1]) != q && pc(s[2]) != q) ++missing;
  return missing;
}

// The melody pitch of position i for a harmony note starting at `t`.
double melody_at(std::span<const types::Note> melody, std::size_t i, double t) {
  // Pairs by index while the melody has such a note, then falls back to the nearest start. On a
  // tie the earlier note wins: starts 0 and 4 with `t` at 2 give the first. The melody must not be
  // empty, which the pass checks before any stage runs.
  if (i < melody.size()) return melody[i].pitch;
  if (melody.size() == 1) return melody.front().pitch;
  std::size_t best = 0;
  for (std::size_t k = 1; k < melody.size(); ++k)
    if (std::fabs(melody[k].start - t) < std::fabs(melody[best].start - t)) best = k;
  return melody[best].pitch;
}

// Position i's current stack, start time, melody pitch and chord facts.
struct Position {
  // Index 0 is the voice above the melody, 1 the middle voice and 2 the bass. The role numbers
  // used throughout follow the same order.
  double s[3] = {0, 0, 0};
  double t = 0;
  double m = 0;
  cm::ChordInfoAtTimeOrIndex chord;
  StackFacts facts() const { return {chord.pcs, chord.rootPc, chord.thirdPc, m, t}; }
};

// A snapshot: later writes to the voices do not reach it. The start time comes from voice 0 and
// stands for all three voices.
Position read_position(const std::vector<OutputHarmonyVoice>& voices, std::size_t i, const GospelStackContext& ctx,
                       const std::vector<cm::MetaChordState>& states) {
  Position p;
  for (int v = 0; v < 3; ++v) p.s[v] = voices[static_cast<std::size_t>(v)].notes[i].pitch;
  p.t = voices[0].notes[i].start;
  p.m = melody_at(ctx.args().melodyNotes, i, p.t);
  p.chord = cm::resolve_chord_info_at_time_or_index(states, 0, p.t, ctx.args().tonic.value_or(0.0));
  return p;
}

void write_stack(std::vector<OutputHarmonyVoice>& voices, std::size_t i, const double (&s)[3]) {
  for (int v = 0; v < 3; ++v) voices[static_cast<std::size_t>(v)].notes[i].pitch = s[v];
}

std::vector<cm::MetaChordState> states_of(const GospelStackContext& ctx) {
  return {ctx.args().chordStates.begin(), ctx.args().chordStates.end()};
}

bool blocked_third(std::span<const double> chord, std::optional<double> third, double s0, double m) {
  return third && pc(s0) == *third &&
         chordal_melody_blockers::is_chordal_melody_blocked_pc(chord, true, m, *third, *third);
}

// Computes each key once, before sorting, and compares keys alone. Equal keys keep their list
// order, so the order in which candidates were added decides ties.
template <class Key>
void stable_sort_by(std::vector<double>& list, Key key) {
  std::vector<std::pair<double, double>> keyed;
  for (double x : list) keyed.push_back({key(x), x});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}

// Local repair: does the stack break one of the vertical rules?
bool needs_repair(const GospelStackContext& ctx, const Position& p) {
  const double s0 = p.s[0], s1 = p.s[1], s2 = p.s[2], M = p.m;
  // `std::max` would pass on a NaN first argument, so that case is split off and the bass alone
  // sets the register.
  const double hi = std::isnan(s1) ? s2 : std::max(s1, s2);
  // Signed on purpose of the tests below: crossed lower voices give a negative spacing and so also
  // meet the `K <= ...` conditions.
  const double K = s1 - s2;
  const auto& chord = p.chord.pcs;
  if (semi(dc(s0, M)) || semi(dc(s1, M)) || semi(dc(s2, M))) return true;
  if ((std::fabs(s1 - M) <= 8 && dc(s1, M) == 6) || (std::fabs(s2 - M) <= 8 && dc(s2, M) == 6)) return true;
  if (K <= 3 && hi <= 58) return true;
  if (std::fabs(s1 - M) <= 6 && (dc(s1, M) == 2 || dc(s1, M) == 10)) return true;
  if (K <= 12 && semi_tri(dc(s1, s2))) return true;
  if (hi <= 58 && K <= 5 && seconds(dc(s1, s2))) return true;
  if (s2 <= 55 && std::fabs(s0 - s2) <= 24 && any_rub(dc(s0, s2))) return true;
  if (s2 <= 55 && std::fabs(s1 - s2) <= 24 && any_rub(dc(s1, s2))) return true;
  if (s2 <= 48 && any_rub(dc(M, s2))) return true;
  // For a chord of four distinct classes this holds at every position, so such chords always go
  // through the search and only the required gain protects the present stack.
  if (missing_count(chord, p.s) > 0) return true;
  if (hi <= 58 && static_cast<int>(has_pc(chord, s1)) + static_cast<int>(has_pc(chord, s2)) < 2) return true;
  if (hi <= 58 && K <= 12 && pc(s1) == pc(s2)) return true;
  if (blocked_third(chord, p.chord.thirdPc, s0, M)) return true;
  if (ctx.scale_on() && (!ctx.is_scale_pitch_class(pc(s0)) || !ctx.is_scale_pitch_class(pc(s1)) ||
                         !ctx.is_scale_pitch_class(pc(s2))))
    return true;
  return false;
}

void local_stack_repair(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const GospelStackContext& ctx,
                        const std::vector<cm::MetaChordState>& states) {
  for (std::size_t i = 0; i < n; ++i) {
    // A spent work budget ends the search (the request is refused).
    if (!work_count::within_budget(0)) return;
    const Position p = read_position(voices, i, ctx, states);
    if (p.chord.pcs.empty() || !needs_repair(ctx, p)) continue;
    const auto facts = p.facts();
    // Each list holds at most 16 pitches, so one position scores up to 4096 stacks. At 120 units
    // each that is 491520 units, which is why the budget is tested per position.
    const auto c0 = build_voice_candidates(ctx, 0, p.chord.pcs, p.chord.rootPc, p.s[0], p.m);
    const auto c1 = build_voice_candidates(ctx, 1, p.chord.pcs, p.chord.rootPc, p.s[1], p.m);
    const auto c2 = build_voice_candidates(ctx, 2, p.chord.pcs, p.chord.rootPc, p.s[2], p.m);
    double best[3] = {p.s[0], p.s[1], p.s[2]};
    // The present stack is scored as its own reference, so it pays nothing for motion. It is
    // scored apart from the lists because they may lack its pitches.
    const double current = score_gospel_stack(ctx, p.s, p.s, facts);
    double best_cost = current;
    for (double a : c0) {
      if (!(a > p.m)) continue;
      for (double b : c1) {
        if (!(b < p.m)) continue;
        for (double c : c2) {
          if (!(c < p.m) || !(c < b)) continue;
          const double stack[3] = {a, b, c};
          const double cost = score_gospel_stack(ctx, stack, p.s, facts);
          // The small margin stops rounding noise from replacing a stack by an equal one, so among
          // ties the first one found stays.
          if (best_cost > cost + 1e-6) {
            best_cost = cost;
            best[0] = a;
            best[1] = b;
            best[2] = c;
          }
        }
      }
    }
    const bool same = best[0] == p.s[0] && best[1] == p.s[1] && best[2] == p.s[2];
    if (!same && local_stack_change_pays(current, best_cost)) write_stack(voices, i, best);
  }
}

// Catches bass semitones at any octave that the local search left, for example because the gain
// was too small. Only the bass moves, and it stays put when no chord tone fits between its floor
// and the middle voice.
void bass_semitone_repair(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const GospelStackContext& ctx,
                          const std::vector<cm::MetaChordState>& states) {
  for (std::size_t i = 0; i < n; ++i) {
    const double b = voices[2].notes[i].pitch;
    const double s = voices[2].notes[i].start;
    const double mid = voices[1].notes[i].pitch;
    const double M = melody_at(ctx.args().melodyNotes, i, s);
    if (!semi(dc(M, b))) continue;
    const auto chord = cm::resolve_chord_info_at_time_or_index(states, 0, s, ctx.args().tonic.value_or(0.0));
    if (chord.pcs.empty()) continue;
    const double floor = ctx.voice_floor(2, M);
    const double ceiling = ctx.voice_ceiling(2, false);
    std::vector<double> cands;
    add_octaves(cands, chord.pcs, b);
    std::vector<double> kept;
    for (double x : cands)
      if (x != b && floor <= x && x <= ceiling && x < mid && x < M &&
          (!ctx.scale_on() || ctx.is_scale_pitch_class(pc(x))) && !semi(dc(M, x)))
        kept.push_back(x);
    if (kept.empty()) continue;
    // Melody 60 over a C major chord with the bass on 47: moving to 48 costs 1, for one semitone
    // of motion at a favoured gap of 12. Moving to 43 costs 6 + 4 + 8 = 18, so 48 wins if the
    // range allows it.
    stable_sort_by(kept, [&](double x) {
      return 3 * preferred_gap_distance(2, M - x) + std::fabs(x - b) +
             (chord.rootPc && pc(x) != *chord.rootPc ? 8.0 : 0.0);
    });
    voices[2].notes[i].pitch = kept.front();
  }
}

// Only near clashes count. A distance of 1, 2 or 6 is harsh, while 13 is not, although its class
// is 1.
bool harsh_with(double x, double M) {
  const double d = std::fabs(x - M);
  const double c = jsmath::js_rem12(d);
  return (d <= 8 && semi_tri(c)) || (d <= 6 && seconds(c));
}

}  // namespace

// ---------------------------------------------------------------------------
// The scoring kit.

GospelStackContext::GospelStackContext(const Gospel3vBothCleanupArgs& args) : args_(args) {
  // Classes are reduced once here, so `is_scale_pitch_class` compares without reducing and its
  // callers must pass a reduced class.
  if (args.scalePitchClasses)
    for (double s : *args.scalePitchClasses) scale_.push_back(pc(s));
}

// Low melodies need room beneath them, so the two lower voices get fixed lower floors up to a
// melody of 57: at 50 the bass may go to 28 and the middle voice to 36. Above that, the request's
// own minimums apply.
double GospelStackContext::voice_floor(int role, double m) const {
  if (role == 0) return args_.harmonyMinPitchUpper;
  const bool bass = role == 2;
  if (m <= 45) return bass ? 24 : 33;
  if (m <= 48) return bass ? 25 : 34;
  if (m <= 52) return bass ? 28 : 36;
  if (m <= 57) return bass ? 30 : 38;
  return bass ? args_.harmonyMinPitchBass : args_.harmonyMinPitchUpper;
}

double GospelStackContext::voice_ceiling(std::size_t voice, bool above) const {
  if (above) return args_.rangeContext.harmonyMaxAbove;
  return rp::get_voice_max_pitch(args_.rangeContext, rp::VoiceDir::Below, voice);
}

// Unlike the fixed limit for the above voice in `voice_ceiling`, this one depends on the melody
// pitch. The candidate builder uses this one, while the replay's last filter uses the fixed one.
double GospelStackContext::above_ceiling_at(double m) const {
  return rp::get_voice_max_pitch_at(args_.rangeContext, rp::VoiceDir::Above, 0, m);
}

bool GospelStackContext::is_scale_pitch_class(double p) const {
  return std::find(scale_.begin(), scale_.end(), p) != scale_.end();
}

// The gap is signed towards the voice's proper side, so a pitch on the wrong side scores badly by
// itself: -3 for role 0 is 6 away from the nearest gap. For role 1 a gap of 6 is 1 away.
double preferred_gap_distance(int role, double gap) {
  static const double kGaps[3][5] = {{3, 4, 5, 7, 8}, {4, 5, 7, 9, 12}, {8, 10, 12, 15, 19}};
  double best = std::numeric_limits<double>::infinity();
  for (double g : kGaps[std::clamp(role, 0, 2)]) best = std::min(best, std::fabs(gap - g));
  return best;
}

bool is_melody_semitone(double a, double b) { return semi(dc(a, b)); }

// Pools moves from the present pitch and chord tones near favoured gaps, filters by range, side
// and scale, then ranks. The present pitch gets no exemption from the filter and may be absent
// from the result.
std::vector<double> build_voice_candidates(const GospelStackContext& ctx, int role, std::span<const double> chord,
                                           std::optional<double> root, double current, double melody) {
  const double c = current;
  const double M = melody;
  std::vector<double> list{c};
  static const double kOffsets[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};
  for (double d : kOffsets) push_unique(list, c + d);
  std::vector<double> anchors;
  if (role == 0) anchors = {c, M + 3, M + 4, M + 5, M + 7, M + 9};
  if (role == 1) anchors = {c, M - 4, M - 5, M - 7, M - 9, M - 12, M - 15};
  if (role == 2) anchors = {c, M - 8, M - 10, M - 12, M - 15, M - 19, M - 24};
  for (double a : anchors) add_octaves(list, chord, a);
  // The chord pass above has already covered these anchors, so this adds pitches only when the
  // root is not among the chord's classes.
  if (role == 2 && root) {
    const double r[] = {*root};
    for (double a : {c, M - 10, M - 12, M - 15, M - 19, M - 24}) add_octaves(list, r, a);
  }
  const double floor = ctx.voice_floor(role, M);
  const double ceiling = role == 0 ? ctx.above_ceiling_at(M) : ctx.voice_ceiling(static_cast<std::size_t>(role), false);
  std::vector<double> kept;
  for (double x : list) {
    if (!(floor <= x && x <= ceiling)) continue;
    if (role == 0 ? !(x > M) : !(x < M)) continue;
    if (ctx.scale_on() && !ctx.is_scale_pitch_class(pc(x))) continue;
    kept.push_back(x);
  }
  // Callers can rely on at least one pitch, but this fallback has passed none of the filters. They
  // test side and order again for that reason.
  if (kept.empty()) return {c};
  static const double kOutside[] = {16, 34, 42};
  static const double kGapWeight[] = {18, 18, 12};
  static const double kClose[] = {150, 180, 90};
  static const double kCloseBelow[] = {3, 4, 8};
  const auto ri = static_cast<std::size_t>(role);
  // With melody 60 and a middle voice on 55, chord tone 53 scores 2 for motion and 0 for its gap
  // of 7. Non-chord tone 54 scores 1 + 34 + 18 = 53 despite being nearer.
  stable_sort_by(kept, [&](double x) {
    const double I = role == 0 ? x - M : M - x;
    double key = std::fabs(x - c);
    if (!has_pc(chord, x)) key += kOutside[ri];
    key += kGapWeight[ri] * preferred_gap_distance(role, I);
    if (I < kCloseBelow[ri]) key += kClose[ri];
    if (role == 2 && root && pc(x) != *root) key += 10;
    return key;
  });
  if (kept.size() > 16) kept.resize(16);
  return kept;
}

// Sums penalties and rewards for stack `s`; `r` is the stack that motion is measured from. The
// total may be negative, so only differences between totals mean anything. Many tests overlap
// deliberately in effect, and changing one weight shifts every threshold that compares these
// scores.
double score_gospel_stack(const GospelStackContext& ctx, const double (&s)[3], const double (&r)[3],
                          const StackFacts& f) {
  work_count::advance_passes(kUnitsPerStack);
  const double M = f.melody;
  const auto chord = f.chord;
  const double hi = std::isnan(s[1]) ? s[2] : std::max(s[1], s[2]);
  const double K = s[1] - s[2];
  const double L = dc(s[1], s[2]);
  const bool low = hi <= 58;
  double cost = 0;

  // A. Chord completeness.
  const int missing = missing_count(chord, s);
  cost += 360.0 * missing;
  const auto in_stack = [&](double q) { return pc(s[0]) == q || pc(s[1]) == q || pc(s[2]) == q; };
  // The second and fourth entries of the chord list are weighed by position, so the order of that
  // list matters. Their absence is charged on top of the 360 per missing class above.
  if (chord.size() >= 2 && !in_stack(chord[1])) cost += 220;
  if (chord.size() >= 4 && !in_stack(chord[3])) {
    // Distance around the circle of classes: a fourth entry of 11 against melody class 0 gives
    // min(11, 1) = 1. Its absence then costs 30 instead of 110.
    const double d = std::fabs(chord[3] - pc(M));
    cost += std::min(d, 12 - d) == 1 ? 30 : 110;
  }
  if (missing > 0) {
    // Doubling a class is charged only while a chord class is missing, since the doubled voice
    // could have supplied it. Two voices on one class add 220.
    std::vector<double> distinct;
    for (double x : s) push_unique(distinct, pc(x));
    cost += 220.0 * static_cast<double>(3 - distinct.size());
  }
  for (double x : s)
    if (!has_pc(chord, x)) cost += 120;
  const int below_chord = static_cast<int>(has_pc(chord, s[1])) + static_cast<int>(has_pc(chord, s[2]));
  // Adds to the charges per voice. A middle voice off the chord in the low register pays 120 + 240
  // + 190 + 220 = 770 in all, before any missing class is counted.
  if (below_chord < 2) cost += (2 - below_chord) * (low ? 240.0 : 140.0);

  // B. Each voice.
  for (int m = 0; m < 3; ++m) {
    const double v = s[m];
    const double O = std::fabs(v - M);
    const double P = jsmath::js_rem12(O);
    // Positive on the voice's proper side of the melody. A voice that has crossed gets a negative
    // value and so also pays the minimum-gap charges below.
    const double Q = m == 0 ? v - M : M - v;
    const bool chord_tone = has_pc(chord, v);
    cost += std::fabs(v - r[m]) * (m == 2 ? 0.9 : 1.15);
    cost += preferred_gap_distance(m, Q) * (m == 2 ? 11.0 : 18.0);
    if (ctx.scale_on() && !ctx.is_scale_pitch_class(pc(v))) cost += 1200;
    if (!chord_tone) cost += m == 0 ? 180 : (m == 1 ? 190 : 150);
    if (m == 0 ? v <= M : v >= M) cost += 2000;
    if (m == 0) {
      if (v < ctx.args().harmonyMinPitchUpper) cost += 1100;
      if (v - M < 3) cost += 1200;
      // The charges stack up as the voice nears the melody: one semitone above pays 1200 + 680 +
      // 840 + 420 = 3140 from the distance tests. At 13 semitones only the 680 remains, and at 23
      // it drops to 420.
      if (semi(P)) cost += O <= 16 ? 680 : 420;
      if (O <= 8 && semi_tri(P)) cost += 840;
      if (O <= 5 && seconds(P)) cost += 420;
      if (blocked_third(chord, f.third, v, M)) cost += O <= 18 ? 1800 : 900;
      if (!chord_tone && O <= 4 && seconds(P)) cost += 980;
      if (3 <= Q && Q <= 7) cost -= 20;
    } else if (m == 1) {
      if (v < ctx.voice_floor(1, M)) cost += 1100;
      if (Q < 4) cost += 1200;
      // This comes on top of the next charge, so a middle voice 11 semitones under the melody pays
      // 760 + 680 = 1440.
      if (Q <= 12 && semi(P)) cost += 760;
      if (semi(P)) cost += O <= 16 ? 680 : 420;
      if (O <= 8 && semi_tri(P)) cost += 1100;
      if (O <= 6 && seconds(P)) cost += 260;
      if (low && !chord_tone) cost += 220;
      if (5 <= Q && Q <= 10) cost -= 24;
    } else {
      if (v < ctx.voice_floor(2, M)) cost += 1100;
      if (Q < 8) cost += 260;
      if (v < 29) cost += (29 - v) * 12;
      if (Q <= 12 && semi(P)) cost += 220;
      if (semi(P)) cost += O <= 16 ? 640 : 400;
      if (low && O <= 8 && semi_tri(P)) cost += 260;
      if (low && O <= 6 && seconds(P)) cost += 120;
      if (v <= 48) {
        if (semi(P))
          cost += 520;
        else if (P == 6)
          cost += 420;
        else if (P == 2 || P == 10)
          cost += 260;
      }
      if (f.root) {
        // Semitones from the root up to the bass. A bass on the root earns more on a strong beat,
        // one 7 above it earns 12, and 3 or 4 is neutral; anything else costs 28 in the low
        // register.
        const double d = jsmath::js_rem12(jsmath::js_rem12(pc(v) - *f.root) + 12.0);
        if (d == 0)
          cost -= strong_beat(f.time) ? 36 : 18;
        else if (d == 7)
          cost -= 12;
        else if (low && d != 3 && d != 4)
          cost += 28;
      }
    }
  }

  // C. Pairs.
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pr : pairs) {
    const double d = std::fabs(s[pr[0]] - s[pr[1]]);
    const double c = jsmath::js_rem12(d);
    if (s[pr[0]] == s[pr[1]]) cost += 1200;
    if (d <= 8 && semi_tri(c)) cost += 520;
    if (d <= 6 && seconds(c)) cost += 180;
  }

  // D. The voices below and the register.
  if (!(s[1] > s[2])) cost += 1800;
  // Narrow spacing is charged in layers. Low voices 2 semitones apart pay 1200 + 980 + 360 + 260 =
  // 2800 from this test and the block below, before the bass rub charges.
  if (K <= 2) cost += 1200;
  if (low) {
    if (K <= 3) cost += 980;
    if (K <= 4) cost += 360;
    if (K <= 8 && semi_tri(L)) cost += 920;
    if (K <= 5 && seconds(L)) cost += 260;
  }
  if (s[2] <= 55) {
    // Over a low bass, clashes count as far as two octaves away, much wider than the limits of 8
    // and 6 in the pair loop.
    if (std::fabs(s[0] - s[2]) <= 24 && any_rub(dc(s[0], s[2]))) cost += 1180;
    if (std::fabs(s[1] - s[2]) <= 24 && any_rub(L)) cost += 1320;
  }
  if (s[2] <= 48 && any_rub(dc(M, s[2]))) cost += 920;
  if (low) {
    if (5 <= K && K <= 10) cost -= 90;
    if (K <= 12 && pc(s[1]) == pc(s[2])) cost += 240;
  }
  if (s[0] - s[1] <= 8 && semi_tri(dc(s[0], s[1]))) cost += 120;
  return cost;
}

// ---------------------------------------------------------------------------
// The sequence transition.

double sequence_transition_cost(const double (&a)[3], double ta, const double (&b)[3], double tb) {
  // The sequence search passes melody pitches as `ta` and `tb`, so `mm` is how far the melody
  // moves, not a time span. A voice may move that far plus 7 before the excess is charged.
  const double mm = std::fabs(tb - ta);
  const double F = 7 + mm;
  const double D = std::fabs(b[0] - a[0]);
  const double C = std::fabs(b[1] - a[1]);
  const double E = std::fabs(b[2] - a[2]);
  double cost = 0;
  int octave_or_more = 0;
  int exact = 0;
  for (double x : {D, C, E}) {
    // One voice leaping 12 while the melody moves 2 pays 620 + 200, then 520 for the exact octave,
    // then 66 for exceeding the allowance of 9. The tables below add 140 and 260, giving 1806.
    if (x >= 12) {
      cost += (x - 12) * 170 + 620 + (mm <= 5 ? 200 : 0);
      ++octave_or_more;
    } else if (x >= 9) {
      cost += (x - 8) * 62 + 180;
    } else if (x >= 7) {
      cost += (x - 6) * 22;
    }
    if (x == 12) {
      cost += 520;
      ++exact;
    }
    if (x > F) cost += (x - F) * 22;
  }
  // Indexed by the number of voices that leap, from 0 to 3, so the tables need exactly four
  // entries. Several leaps at once cost more than the same leaps spread over time.
  static const double kLeaps[] = {0, 140, 420, 720};
  static const double kExact[] = {0, 260, 760, 760};
  cost += kLeaps[octave_or_more] + kExact[exact];
  const auto paired = [](double x, double y) { return (x == 12 && y >= 10) || (x >= 10 && y == 12); };
  if (paired(D, C)) cost += 260;
  if (paired(D, E)) cost += 220;
  if (paired(C, E)) cost += 240;
  // How much each voice's gap to the melody changes. If the melody rises 2 and the above voice 12,
  // the gap changes by 10 and costs 3 * 12 + 90 = 126.
  const double g0 = std::fabs((b[0] - tb) - (a[0] - ta));
  const double g1 = std::fabs((tb - b[1]) - (ta - a[1]));
  const double g2 = std::fabs((tb - b[2]) - (ta - a[2]));
  if (g0 >= 8) cost += (g0 - 7) * 12 + 90;
  if (g1 >= 8) cost += (g1 - 7) * 11 + 78;
  if (g2 >= 8) cost += (g2 - 7) * 10 + 68;
  if (g0 >= 8 && g1 >= 8) cost += 110;
  if (g1 >= 8 && g2 >= 8) cost += 90;
  if (std::fabs((b[0] - b[1]) - (a[0] - a[1])) >= 10) cost += 90;
  if (std::fabs((b[1] - b[2]) - (a[1] - a[2])) >= 8) cost += 78;
  // Calm motion is rewarded: three voices that all stay put bring the cost to -18 here and to -30
  // with the next test, provided nothing above was charged.
  for (double x : {D, C, E})
    if (x <= 2) cost -= 6;
  if (D <= 3 && C <= 3 && E <= 3) cost -= 12;
  return cost;
}

namespace {

struct Stack {
  double p[3];
  double cost;
};

struct SeqState {
  Position pos;
  // The note position to write back to. Positions without a chord are skipped, so an entry's place
  // in the list can differ from it.
  std::size_t index = 0;
  std::vector<Stack> stacks;
};

}  // namespace

// Chooses among whole stacks instead of single pitches, so that the cost between positions sees
// all three voices move together. Nothing is written until a complete path has been accepted, so a
// spent budget leaves the voices as they were.
void run_sequence_transition(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const GospelStackContext& ctx) {
  const auto states_list = states_of(ctx);
  std::vector<SeqState> states;
  static const double kOffsets[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};
  for (std::size_t i = 0; i < n; ++i) {
    if (!work_count::within_budget(0)) return;
    const Position p = read_position(voices, i, ctx, states_list);
    if (p.chord.pcs.empty()) continue;
    const auto facts = p.facts();
    std::vector<double> lists[3];
    for (int v = 0; v < 3; ++v) {
      lists[v] = build_voice_candidates(ctx, v, p.chord.pcs, p.chord.rootPc, p.s[v], p.m);
      // Also offers pitches close to the previous listed position, which is what makes small steps
      // possible. That position's pitches are the ones read from the voices, not a chosen
      // candidate.
      if (!states.empty()) {
        const double prev = states.back().pos.s[v];
        push_unique(lists[v], prev);
        for (double d : kOffsets) push_unique(lists[v], prev + d);
      }
      std::vector<double> kept;
      // The added pitches and the builder's fallback have not been filtered, so range, side and
      // scale are tested for the whole list.
      for (double x : lists[v]) {
        const double floor = ctx.voice_floor(v, p.m);
        const bool side = v == 0 ? x > p.m : x < p.m;
        const double ceiling =
            v == 0 ? ctx.above_ceiling_at(p.m) : ctx.voice_ceiling(static_cast<std::size_t>(v), false);
        if (side && x >= floor && x <= ceiling && (!ctx.scale_on() || ctx.is_scale_pitch_class(pc(x))))
          kept.push_back(x);
      }
      const double cur = p.s[v];
      stable_sort_by(kept, [&](double x) { return std::fabs(x - cur); });
      // Keeps the 20 nearest pitches, which bounds a position at 8000 stacks plus its own.
      if (kept.size() > 20) kept.resize(20);
      if (kept.empty()) kept.push_back(cur);
      lists[v] = std::move(kept);
    }
    std::vector<Stack> stacks;
    const double own = score_gospel_stack(ctx, p.s, p.s, facts);
    const bool own_listed = std::isfinite(own);
    if (own_listed) stacks.push_back({{p.s[0], p.s[1], p.s[2]}, own});
    // Each list holds distinct numbers, so the stacks made from them differ
    // from one another: only the position's own stack can come again.
    for (double a : lists[0])
      for (double b : lists[1])
        for (double c : lists[2]) {
          if (!(a > p.m && b < p.m && b < a && c < b && c < p.m)) continue;
          if (own_listed && stacks.front().p[0] == a && stacks.front().p[1] == b && stacks.front().p[2] == c) continue;
          const double stack[3] = {a, b, c};
          const double cost = score_gospel_stack(ctx, stack, p.s, facts);
          if (std::isfinite(cost)) stacks.push_back({{a, b, c}, cost});
        }
    const auto motion = [&](const Stack& st) {
      return std::fabs(st.p[0] - p.s[0]) + std::fabs(st.p[1] - p.s[1]) + std::fabs(st.p[2] - p.s[2]);
    };
    std::stable_sort(stacks.begin(), stacks.end(), [&](const Stack& a, const Stack& b) {
      if (std::fabs(a.cost - b.cost) > 1e-6) return a.cost < b.cost;
      return motion(a) < motion(b);
    });
    // The position's own stack gets no reserved place and can be cut off here if 24 others rank
    // before it.
    if (stacks.size() > 24) stacks.resize(24);
    if (!stacks.empty()) states.push_back({p, i, std::move(stacks)});
  }
  // Without a move of an octave or more between neighbouring listed positions, the stage changes
  // nothing, however much the score might gain.
  int leaps = 0;
  for (std::size_t j = 1; j < states.size(); ++j)
    for (int v = 0; v < 3; ++v)
      if (std::fabs(states[j].pos.s[v] - states[j - 1].pos.s[v]) >= 12) ++leaps;
  if (leaps == 0) return;

  std::vector<std::vector<double>> candidates;
  std::vector<double> current;
  for (const auto& st : states) {
    std::vector<double> idx;
    for (std::size_t k = 0; k < st.stacks.size(); ++k) idx.push_back(static_cast<double>(k));
    candidates.push_back(std::move(idx));
    // NaN stands for the present stack, which may have no index after the cut to 24. The three
    // functions below accept it beside the indices, and an index is stored as a double because the
    // optimizer works on doubles.
    current.push_back(std::numeric_limits<double>::quiet_NaN());
  }
  const auto stack_of = [&](std::size_t j, double x, double (&out)[3]) {
    const double* src = std::isnan(x) ? states[j].pos.s : states[j].stacks[static_cast<std::size_t>(x)].p;
    for (int v = 0; v < 3; ++v) out[v] = src[v];
  };
  const auto node = [&](std::size_t j, double x) {
    if (std::isnan(x)) return score_gospel_stack(ctx, states[j].pos.s, states[j].pos.s, states[j].pos.facts());
    return states[j].stacks[static_cast<std::size_t>(x)].cost;
  };
  const auto transition = [&](std::size_t pj, std::size_t j, double x, double y) {
    double a[3];
    double b[3];
    stack_of(pj, x, a);
    stack_of(j, y, b);
    return sequence_transition_cost(a, states[pj].pos.m, b, states[j].pos.m);
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(candidates, current, node, transition);
  if (!result.bestPath || !adopts_sequence(result.improvement)) return;
  for (std::size_t j = 0; j < states.size(); ++j) {
    double s[3];
    stack_of(j, (*result.bestPath)[j], s);
    write_stack(voices, states[j].index, s);
  }
}

// ---------------------------------------------------------------------------
// The hard-issue replay.

namespace {

// Holds references into the current loop step, so it must not outlive that position. `pos` keeps
// the stack as first read, while the caller's `s` follows the repairs.
struct ReplayFacts {
  const GospelStackContext& ctx;
  const Position& pos;
  double M;
  bool strong;
};

// Serves the middle voice and the bass. It writes the chosen pitch to the voices itself and
// returns it so that the caller can bring its own `s` up to date; an empty result means nothing
// changed.
std::optional<double> replace_replay_voice(int role, std::vector<OutputHarmonyVoice>& voices, std::size_t i,
                                           const ReplayFacts& rf, const double (&s)[3]) {
  const auto& chord = rf.pos.chord;
  const double c = s[role];
  std::vector<double> cands;
  add_octaves(cands, chord.pcs, c);
  std::vector<double> kept;
  const double floor = rf.ctx.voice_floor(role, rf.M);
  const double ceiling = rf.ctx.voice_ceiling(static_cast<std::size_t>(role), false);
  for (double x : cands) {
    if (!(x < rf.M && floor <= x && x <= ceiling)) continue;
    if (rf.ctx.scale_on() && !rf.ctx.is_scale_pitch_class(pc(x))) continue;
    // Strict bounds keep the voices in order: the middle voice must lie between bass and above
    // voice, the bass under the middle voice.
    if (role == 1 ? !(s[2] < x && x < s[0]) : !(x < s[1])) continue;
    kept.push_back(x);
  }
  if (kept.empty()) return std::nullopt;
  stable_sort_by(kept, [&](double x) {
    return 6 * preferred_gap_distance(role, rf.M - x) + std::fabs(x - c) +
           (role == 2 && chord.rootPc && pc(x) != *chord.rootPc ? 10.0 : 0.0);
  });
  voices[static_cast<std::size_t>(role)].notes[i].pitch = kept.front();
  return kept.front();
}

// Adds heavy charges to the shared score for what the replay targets, so chord tones and a clear
// above voice outweigh smooth motion.
double score_replay_stack(const ReplayFacts& rf, const double (&c)[3], const double (&cur)[3], bool rescue) {
  const auto& chord = rf.pos.chord.pcs;
  const double M = rf.M;
  double cost = score_gospel_stack(rf.ctx, c, cur, rf.pos.facts());
  const double L = std::fabs(c[0] - M);
  const double P = jsmath::js_rem12(L);
  if (L <= 2) cost += 3200;
  if (c[0] > M && L <= 8 && semi_tri(P)) cost += 1800;
  if (c[0] > M && L <= 6 && seconds(P)) cost += 1200;
  if (rf.strong) cost += 1800.0 * missing_count(chord, c);
  for (double x : c)
    if (!has_pc(chord, x)) cost += 2200;
  // When rescuing, an above voice under the melody costs just 60 here instead of 6000. The shared
  // score still adds 2000 for the side and 1200 for the small gap, so places above the melody keep
  // a head start.
  if (c[0] <= M) {
    if (!rescue) {
      cost += 6000;
    } else {
      cost += 60;
      if (!has_pc(chord, c[0])) cost += 2600;
      if (L <= 8 && semi_tri(P)) cost += 2200;
      if (L <= 6 && seconds(P)) cost += 1600;
    }
  }
  return cost;
}

}  // namespace

// At each faulty position it tries narrow changes first, then a search over whole stacks, and
// lastly the middle voice alone. Steps A, B, C and F write without asking for a gain; only the
// whole-stack search must earn its change.
void run_hard_issue_replay(std::vector<OutputHarmonyVoice>& voices, std::size_t n, const GospelStackContext& ctx,
                           double replay_ceiling) {
  const auto states_list = states_of(ctx);
  for (std::size_t i = 0; i < n; ++i) {
    const Position pos = read_position(voices, i, ctx, states_list);
    const auto& chord = pos.chord.pcs;
    if (chord.empty()) continue;
    const double M = pos.m;
    const ReplayFacts rf{ctx, pos, M, strong_beat(pos.t)};
    double s[3] = {pos.s[0], pos.s[1], pos.s[2]};
    // Step B writes to the voices and not to `s`, so the steps after it would judge the old above
    // pitch without this.
    const auto reread = [&] {
      for (int v = 0; v < 3; ++v) s[v] = voices[static_cast<std::size_t>(v)].notes[i].pitch;
    };
    const auto chord_tone = [&](double x) { return has_pc(chord, x); };
    // Three triggers: a chord class missing on a strong beat, an above voice too near or harsh
    // against the melody, and a voice off the chord. They are computed once and not refreshed as
    // the steps below move voices.
    const bool cs = missing_count(chord, s) >= 1 && rf.strong;
    const bool cu = std::fabs(s[0] - M) <= 2 || (s[0] > M && harsh_with(s[0], M));
    const bool nct = !chord_tone(s[0]) || !chord_tone(s[1]) || !chord_tone(s[2]);
    if (!cs && !cu && !nct) continue;
    const auto scale_ok = [&](double x) { return !ctx.scale_on() || ctx.is_scale_pitch_class(pc(x)); };

    // A. The above voice onto the one free chord tone, under the melody.
    if (cu || (s[0] < M && (cs || nct))) {
      std::vector<double> free;
      for (double q : chord)
        if (q != pc(s[1]) && q != pc(s[2])) free.push_back(q);
      // With exactly one class left over, the lower two voices already hold the rest of the chord,
      // so the above voice can complete it. None or several leave no single answer and the step is
      // skipped.
      if (free.size() == 1 && s[2] < s[1] && s[1] < M) {
        const double k = std::floor((M - 5) / 12.0);
        std::vector<double> kept;
        for (double o = -2; o <= 2; o += 1) {
          const double x = free[0] + 12.0 * (k + o);
          if (x > s[1] && x < M && x >= ctx.voice_floor(0, M) && scale_ok(x) && !harsh_with(x, M) &&
              !(std::fabs(x - M) <= 2))
            kept.push_back(x);
        }
        if (!kept.empty()) {
          stable_sort_by(kept, [&](double x) { return preferred_gap_distance(0, M - x) + std::fabs(x - s[0]); });
          voices[0].notes[i].pitch = kept.front();
          s[0] = kept.front();
        }
      }
    }
    // B. A wide re-choice of the above voice.
    if (cu) {
      std::vector<double> cands;
      for (double a : {M + 3, M + 4, M + 5, M + 7, M + 9, M + 12, M - 3, M - 4, M - 5, M - 7, M - 9, M - 12})
        add_octaves(cands, chord, a);
      // Lets the voice go up to 6 semitones over its usual ceiling, but not past `replay_ceiling`.
      // Pitches under the melody skip this bound and need only clear the middle voice.
      const double top = std::min(ctx.above_ceiling_at(M) + 6, replay_ceiling);
      std::vector<double> kept;
      for (double x : cands) {
        if (!(x >= ctx.voice_floor(0, M)) || !scale_ok(x) || std::fabs(x - M) <= 2 || harsh_with(x, M)) continue;
        if ((M < x && x > s[1] && x <= top) || (x < M && x > s[1])) kept.push_back(x);
      }
      if (!kept.empty()) {
        // Each missing class weighs 900, far above motion and gap, so completeness mostly decides.
        // The extra 36 leans towards pitches above the melody without forbidding the others.
        stable_sort_by(kept, [&](double x) {
          const double st[3] = {x, s[1], s[2]};
          return std::fabs(x - s[0]) + 32 * preferred_gap_distance(0, std::fabs(x - M)) +
                 900.0 * missing_count(chord, st) + (x < M ? 36.0 : 0.0);
        });
        voices[0].notes[i].pitch = kept.front();
      }
    }
    // C. Single-voice replacements.
    reread();
    if (!chord_tone(s[1]) || (semi(dc(M, s[1])) && std::fabs(s[1] - M) <= 16))
      if (const auto x = replace_replay_voice(1, voices, i, rf, s)) s[1] = *x;
    // Runs after the middle voice, whose new pitch is already in `s` and limits how high the bass
    // may go.
    if (!chord_tone(s[2]))
      if (const auto x = replace_replay_voice(2, voices, i, rf, s)) s[2] = *x;
    // D. The rescue flag.
    bool rescue = false;
    if (s[0] < M) {
      const bool all_chord = chord_tone(s[0]) && chord_tone(s[1]) && chord_tone(s[2]);
      // An above voice under the melody may search there if a voice is off the chord or the
      // near-clash trigger fired. Otherwise it needs a missing class on a strong beat.
      rescue = (all_chord && !cu) ? (rf.strong && missing_count(chord, s) >= 1) : true;
    }
    // E. Whole-stack re-choice.
    std::vector<double> c0 = build_voice_candidates(ctx, 0, chord, pos.chord.rootPc, s[0], M);
    // The builder keeps pitches above the melody, so a pitch under it normally enters through the
    // rescue anchors below. These additions are unfiltered until the block that follows.
    if (cu)
      for (double a : {M + 3, M + 4, M + 5, M + 7, M + 9, M + 12}) add_octaves(c0, chord, a);
    if (rescue)
      for (double a : {s[0], M - 3, M - 4, M - 5, M - 7, M - 9, M - 12}) add_octaves(c0, chord, a);
    {
      std::vector<double> kept;
      for (double x : c0)
        if (ctx.voice_floor(0, M) <= x && x <= ctx.voice_ceiling(0, true) && scale_ok(x)) kept.push_back(x);
      const double cur = s[0];
      stable_sort_by(kept, [&](double x) { return std::fabs(x - cur); });
      const std::size_t cap = rescue ? 24 : 20;
      if (kept.size() > cap) kept.resize(cap);
      c0 = std::move(kept);
    }
    std::vector<double> below[2];
    for (int v = 1; v <= 2; ++v) {
      const auto list = build_voice_candidates(ctx, v, chord, pos.chord.rootPc, s[v], M);
      std::vector<double> kept;
      for (double x : list)
        if (x < M) kept.push_back(x);
      const double cur = s[v];
      stable_sort_by(kept, [&](double x) { return std::fabs(x - cur); });
      if (kept.size() > 20) kept.resize(20);
      below[v - 1] = std::move(kept);
    }
    // Measured on `s` after steps A to C, so the gain asked for is relative to the repaired stack,
    // not the one first read.
    const double current_cost = score_replay_stack(rf, s, s, rescue);
    double best[3] = {s[0], s[1], s[2]};
    double best_cost = current_cost;
    for (double a : c0) {
      // Above the melody, or (rescuing) under it but over the middle voice.
      if (!(a > M) && !(rescue && a < M)) continue;
      for (double b : below[0]) {
        if (!(b < M)) continue;
        // A rescued above voice shares the space under the melody, so it must be compared with the
        // middle voice. When it is over the melody, `b < M` already settles the order.
        if (!(a > M) && !(b < a)) continue;
        for (double c : below[1]) {
          if (!(c < b) || !(c < M)) continue;
          const double st[3] = {a, b, c};
          const double cost = score_replay_stack(rf, st, s, rescue);
          if (cost < best_cost - 1e-6) {
            best_cost = cost;
            best[0] = a;
            best[1] = b;
            best[2] = c;
          }
        }
      }
    }
    // An above voice under the melody that is off the chord or harsh lowers the required gain from
    // 120 to 36. A gain of 80 is then accepted, where it would otherwise be refused.
    const bool relaxed = !(s[0] >= M) && (!chord_tone(s[0]) || harsh_with(s[0], M));
    const bool same = best[0] == s[0] && best[1] == s[1] && best[2] == s[2];
    if (!same && replay_stack_change_pays(current_cost, best_cost, relaxed)) {
      write_stack(voices, i, best);
      for (int v = 0; v < 3; ++v) s[v] = best[v];
    }
    // F. A middle voice still a semitone from the melody.
    const double mid = voices[1].notes[i].pitch;
    // Reads the voices again because the search may have changed them or declined to. A middle
    // voice 13 under the melody is handled, one 23 under it is left alone.
    if (semi(dc(M, mid)) && std::fabs(mid - M) <= 16) {
      std::vector<double> cands;
      add_octaves(cands, chord, mid);
      std::vector<double> kept;
      const double top = voices[0].notes[i].pitch;
      const double bottom = voices[2].notes[i].pitch;
      for (double x : cands)
        if (x < M && ctx.voice_floor(1, M) <= x && x <= ctx.voice_ceiling(1, false) && x < top && x > bottom &&
            scale_ok(x) && !is_melody_semitone(M, x))
          kept.push_back(x);
      if (!kept.empty()) {
        stable_sort_by(kept, [&](double x) { return 6 * preferred_gap_distance(1, M - x) + std::fabs(x - mid); });
        voices[1].notes[i].pitch = kept.front();
      }
    }
  }
}

// ---------------------------------------------------------------------------

void run_output_adapter_gospel_3v_both_cleanup_pass(std::vector<OutputHarmonyVoice>& voices, std::size_t voice_count,
                                                    const Gospel3vBothCleanupArgs& args) {
  // Re-chooses stacks that break the vertical rules, then smooths and replays the whole line.
  if (args.melodyNotes.empty() || args.preset != "gospel-voicings" || args.placement != "both") return;
  if (voice_count != 3 || voices.size() != 3) return;
  if (args.aboveVoiceCount && *args.aboveVoiceCount != 1) return;
  if (args.chordStates.empty() || !work_count::within_budget(0)) return;
  // The shortest voice sets the length, so each index is valid in all three and surplus notes of a
  // longer voice stay untouched.
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  const GospelStackContext ctx(args);
  const auto states = states_of(ctx);
  local_stack_repair(voices, n, ctx, states);
  bass_semitone_repair(voices, n, ctx, states);
  run_sequence_transition(voices, n, ctx);
  // A request whose work budget is spent is refused at the end of its chain.
  if (!work_count::within_budget(0)) return;
  run_hard_issue_replay(voices, n, ctx, args.maxPitch);
}

// The limit is inclusive: a drop from 500 to 480 is refused, one to 478 is accepted. Two infinite
// costs differ by NaN, which fails the comparison and keeps the stack.
bool local_stack_change_pays(double current, double best) { return current - best >= 22; }

bool adopts_sequence(double improvement) { return improvement >= 16; }

bool replay_stack_change_pays(double current, double best, bool relaxed) {
  return current - best >= (relaxed ? 36 : 120);
}

}  // namespace harmony_core::engine::output_adapter_gospel_3v_both_cleanup
