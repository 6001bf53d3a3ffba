/*
 * Rates stacks of three harmony voices, two above the melody and one below, and supplies the
 * pitches and ceilings such stacks are built from. stack_node_cost judges one stack against its
 * chord and melody note, and stack_transition_cost judges the step between two stacks. An infinite
 * node cost means forbidden, so callers test for a finite value before comparing totals. The
 * candidate and ceiling functions read their limits from the AboveContext passed in, and the
 * remaining helpers are the shared tests that let a repair change one voice without adding a
 * fault. Apart from the work counters the two costs advance, nothing here is written.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_3v_above_sequence_parts.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_shared.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_candidates.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup {

namespace {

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

using Table = std::initializer_list<double>;
constexpr Table kLowerTargets = {3, 4, 5, 7, 8, 9, 12};
constexpr Table kUpperTargets = {7, 8, 9, 12, 15, 16, 19};
constexpr Table kBelowTargets = {7, 8, 9, 10, 12, 14, 17};

// Distance from x to the nearest entry of t, so a listed interval costs nothing: 6 against
// kLowerTargets gives 1, since both 5 and 7 are listed. An empty table would give infinity.
double dist(double x, Table t) {
  double best = kInf;
  for (const double e : t) best = std::min(best, std::fabs(x - e));
  return best;
}

double cls(double d) { return jsmath::js_rem12(d); }

// Dereferences the lookup's result unchecked, so the melody must not be empty; the pass's entry
// function returns early for an empty one.
double nearest_melody(std::span<const types::Note> melody, double time) {
  if (melody.size() == 1) return melody.front().pitch;
  return melody[*output_adapter_below_hotspot_guard::nearest_melody_note(melody, time)].pitch;
}

bool in_set(const std::optional<std::vector<double>>& scale, double x) {
  return !scale || has_pitch_class(*scale, pitch_class(x));
}

Table role_table(Role r) { return r == Role::Lower ? kLowerTargets : r == Role::Upper ? kUpperTargets : kBelowTargets; }

}  // namespace

// For whole distances from 0 up, the limit of 8 leaves just 1 and 6: 11 and 13 have a listed class
// but lie too far apart to count.
bool is_harsh(double d) { return d <= 8 && one_of(cls(d), {1, 6, 11}); }
// For whole distances from 0 up this means 1 and 2. A distance of 1 is therefore both harsh and
// near harsh and pays both penalties in the node cost, while 6 is harsh alone.
bool is_near_harsh(double d) { return d <= 6 && one_of(cls(d), {1, 2, 10, 11}); }
bool is_clean_distance(double d) { return !is_harsh(d) && !is_near_harsh(d); }

// The strict order matters because a distance of 0 passes is_clean_distance; without it a unison
// would count as a clean voice above.
bool is_clean_above(double upper, double lower) { return upper > lower && is_clean_distance(upper - lower); }

// Both limits must hold: 50 and 53 form such a pair, 53 and 55 do not, because the lower of them
// is above 52. A NaN pitch gives false.
bool is_low_close_pair(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  return std::min(a, b) <= 52 && std::max(a, b) <= 60 && std::fabs(a - b) <= 3;
}

// Recognises a close pair over the melody with the below voice on the melody's pitch class an
// octave or more down, as in m 60, l 64, u 67, b 48 (distances 4, 7, 12 and 3). An empty pcs skips
// chord membership, which is how the transition cost and the clash test compare bare shapes.
bool is_redistributed_shape(std::span<const double> pcs, double l, double u, double b, double m) {
  if (!(l - m >= 3 && l - m <= 5 && u - m >= 7 && u - m <= 10 && m - b >= 12 && u - l >= 3 && u - l <= 5))
    return false;
  if (pitch_class(b) != pitch_class(m)) return false;
  if (!pcs.empty()) {
    if (!has_pitch_class(pcs, pitch_class(b))) return false;
    return has_pitch_class(pcs, pitch_class(l)) && has_pitch_class(pcs, pitch_class(u)) &&
           pitch_class(l) != pitch_class(u);
  }
  return pitch_class(l) != pitch_class(u);
}

// Root 0 gives 2, 5, 9, 10 and 11. Callers allow extensions only when the chord has a root, so the
// 0 they pass for a missing root is not used.
std::vector<double> extension_pcs(bool allowed, double root) {
  if (!allowed) return {};
  return {pitch_class(root + 2), pitch_class(root + 5), pitch_class(root + 9), pitch_class(root + 10),
          pitch_class(root + 11)};
}

bool is_chord_or_extension_pc(std::span<const double> pcs, bool allowed, double pc, double root) {
  return has_pitch_class(pcs, pc) || has_pitch_class(extension_pcs(allowed, root), pc);
}

bool allowed_pcs_contains(const std::optional<std::span<const double>>& list, double pc) {
  return list && has_pitch_class(*list, pc);
}

// Seven octaves of one pitch class, centred on the reference's octave: class 4 near 67 gives 28,
// 40, 52, 64, 76, 88 and 100. No range is applied here, so callers must filter the result.
std::array<double, 7> octave_placements(double source, double reference) {
  const double k = std::floor(reference / 12);
  std::array<double, 7> out{};
  for (int j = -3; j <= 3; ++j) out[static_cast<std::size_t>(j + 3)] = pitch_class(source) + 12 * (k + j);
  return out;
}

// Harmony notes pair with melody notes by index; the time lookup serves only positions past the
// melody's end.
double melody_pitch_at(std::span<const types::Note> melody, std::size_t i, double time) {
  return i < melody.size() ? melody[i].pitch : nearest_melody(melody, time);
}

double previous_melody_pitch(std::span<const types::Note> melody, std::size_t i, double time) {
  return i >= 1 && i <= melody.size() ? melody[i - 1].pitch : nearest_melody(melody, time);
}

double next_melody_pitch(std::span<const types::Note> melody, std::size_t i, double time) {
  return i + 1 < melody.size() ? melody[i + 1].pitch : nearest_melody(melody, time);
}

// scaleList remains a view of the caller's data, so that list must outlive the context.
void AboveContext::take_scale(std::optional<std::span<const double>> list) {
  scale = output_adapter_smooth_pop_pair_above_transition::transition_scale_set(list);
  scaleList = list;
}

bool AboveContext::scale_allows(double x) const { return !scaleList || allowed_pcs_contains(scaleList, pitch_class(x)); }

// The cost starts at infinity and stays there until a caller fills it in; the sequence search does
// so for the stacks it ranks.
AboveStack make_stack(const Pitches& p, double m, bool fit, bool candidate) {
  return {p[0], p[1], p[2], kInf, m, fit, candidate};
}

// Returns infinity for a stack that breaks a hard rule, and otherwise sums movement away from ref,
// interval quality, chord coverage and register penalties. Rewards for a root or fifth below are
// small, so they settle near ties and do not outweigh a clash.
double stack_node_cost(const AboveContext& ctx, const AboveStack& s, const Pitches& ref, const ChordFacts& chord,
                       double m) {
  work_count::advance(11);
  const double l = s.lower, u = s.upper, b = s.below;
  if (b >= l || l >= u || b >= m) return kInf;
  // The two flags say whether a better placement exists at this note. Only when they are false can
  // a voice sit under the melody, and it then pays 2400 or 2200 further down instead of being
  // refused.
  if (s.cleanUpperFit && l <= m) return kInf;
  if (u == m || l == m) return kInf;
  if (s.cleanUpperCandidate && u <= m) return kInf;
  if (ctx.scale && (!in_set(ctx.scale, l) || !in_set(ctx.scale, u) || !in_set(ctx.scale, b))) return kInf;
  const double dlm = std::fabs(l - m), dum = std::fabs(u - m), dbm = std::fabs(m - b);
  const double dul = std::fabs(u - l), dlb = std::fabs(l - b), dub = std::fabs(u - b);
  double cost = std::fabs(l - ref[0]) + std::fabs(u - ref[1]) + 1.12 * std::fabs(b - ref[2]);
  cost += 15 * dist(dlm, kLowerTargets) + 12 * dist(dum, kUpperTargets);
  // The wanted distance below shrinks as the melody rises. A distance of 12 costs nothing at m 60,
  // 11 * 2 = 22 at m 72 and 11 * 3 = 33 at m 84.
  cost += 11 * (m >= 84 ? dist(dbm, {5, 7, 9}) : m >= 72 ? dist(dbm, {5, 7, 9, 10}) : dist(dbm, kBelowTargets));
  cost += 15 * dist(dul, kLowerTargets) + 9 * dist(dlb, kBelowTargets);
  if (l < m) cost += 2400;
  if (u < m) cost += 2200;
  if (is_harsh(dlm)) cost += l > m ? 1650 : 900;
  if (is_harsh(dum)) cost += u > m ? 1300 : 760;
  if (is_harsh(dbm)) cost += 920;
  if (is_near_harsh(dlm)) cost += 360;
  if (is_near_harsh(dum)) cost += 220;
  if (is_near_harsh(dbm)) cost += 220;
  // These tests stack up for the two upper voices: a gap of 1 pays 1800 + 520 + 900 = 3220, a gap
  // of 2 pays 520 + 900 = 1420 and a gap of 3 pays none of them.
  if (is_harsh(dul)) cost += 1800;
  if (is_near_harsh(dul)) cost += 520;
  if (dul <= 2) cost += 900;
  if (is_harsh(dlb)) cost += 520;
  if (is_harsh(dub)) cost += 280;
  if (is_low_close_pair(l, u) || is_low_close_pair(l, b) || is_low_close_pair(u, b)) cost += 1400;

  const std::span<const double> pcs = chord.pcs;
  const double pl = pitch_class(l), pu = pitch_class(u), pb = pitch_class(b), pm = pitch_class(m);
  const bool m_chord = has_pitch_class(pcs, pm);
  const double n = static_cast<double>(pcs.size());
  // Number of different chord tones the two upper voices should supply. A triad asks for 2 whether
  // or not the melody is in it; a two-note chord asks for 1 when the melody already has one of its
  // tones.
  const double target = m_chord ? std::max(0.0, std::min(2.0, n - 1)) : std::min(2.0, n);
  std::vector<double> upper_tones;
  for (const double p : {pl, pu})
    if (has_pitch_class(pcs, p)) add_unique(upper_tones, p);
  const double w = static_cast<double>(upper_tones.size());
  if (!pcs.empty()) {
    if (!has_pitch_class(pcs, pl)) cost += 260;
    if (!has_pitch_class(pcs, pu)) cost += 240;
    if (!has_pitch_class(pcs, pb)) cost += 120;
    std::vector<double> s_set;
    for (const double p : {pl, pu, pb}) add_unique(s_set, p);
    // Coverage is charged twice, without and with the melody. Over chord 0, 4, 7 with melody class
    // 0 and voices on 4, 7 and 7, the first count misses one tone and the second none, so 240 is
    // added if no tone is blocked.
    std::vector<double> sm_set = s_set;
    if (m_chord) add_unique(sm_set, pm);
    double miss_s = 0, miss_sm = 0;
    for (const double p : pcs) {
      if (!has_pitch_class(s_set, p)) ++miss_s;
      if (!has_pitch_class(sm_set, p)) ++miss_sm;
    }
    const bool strict = chord.third.has_value();
    const double third = chord.third.value_or(0);
    // Tones counted as blocked by the melody are subtracted from the missing ones, so a stack is
    // not charged for leaving them out.
    const double ex_s = static_cast<double>(
        chordal_melody_blockers::count_blocked_uncovered_chord_tones(pcs, s_set, strict, m, third));
    const double ex_sm = static_cast<double>(
        chordal_melody_blockers::count_blocked_uncovered_chord_tones(pcs, sm_set, strict, m, third));
    if (miss_s - ex_s > 0) cost += 240 * (miss_s - ex_s);
    if (miss_sm - ex_sm > 0) cost += 280 * (miss_sm - ex_sm);
    if (w < target) cost += 260 * (target - w);
    if (has_pitch_class(pcs, pl) && has_pitch_class(pcs, pu) && pl == pu && miss_sm > 0) cost += 220;
    // When the melody blocks the chord's third, a voice holding it is penalised, and more heavily
    // when it lies close to the melody.
    if (chord.third && chordal_melody_blockers::is_chordal_melody_blocked_pc(pcs, true, m, *chord.third, *chord.third)) {
      if (pl == *chord.third) cost += dlm <= 8 ? 1800 : 1200;
      if (pu == *chord.third) cost += dum <= 8 ? 1500 : 1100;
      if (pb == *chord.third) cost += dbm <= 12 ? 1800 : 1200;
    }
  }
  const double limit = m >= 84 ? 9 : m >= 72 ? 10 : 12;
  // Applies once the upper voices already cover the chord: a below voice on the melody's pitch
  // class then gains little from lying far down. With m 60 and b 36 this adds (24 - 12) * 54 + 320
  // = 968; b 48 is exactly at the limit and adds nothing.
  if (w >= target && dbm > limit && pb == pm) cost += (dbm - limit) * 54 + 320;
  if (is_redistributed_shape(pcs, l, u, b, m)) cost += 780;
  if (chord.root && pb == *chord.root) {
    cost -= 20;
  } else if (chord.fifth && pb == *chord.fifth) {
    cost -= 12;
  }
  if (b < 31) cost += (31 - b) * 18;
  return cost;
}

// Rates a step by each voice's movement, extra charges for leaps and changes of spacing. The
// result can be negative: two equal stacks over the same melody pitch give -12 - 10 = -22, so
// holding still is rewarded.
double stack_transition_cost(const AboveStack& p, const AboveStack& q) {
  work_count::advance(12);
  const double dl = std::fabs(q.lower - p.lower), du = std::fabs(q.upper - p.upper), db = std::fabs(q.below - p.below);
  double cost = 1.02 * dl + 0.95 * du + 1.24 * db;
  // The tiers start at 10 semitones: 9 adds nothing, 10 adds 14 + 76 = 90 and 12 adds 20 + 250 =
  // 270, on top of the linear cost and the exact-octave charge below.
  const auto upper_leap = [](double d) {
    if (d >= 24) return (d - 23) * 38 + 760;
    if (d >= 19) return (d - 18) * 26 + 460;
    if (d >= 12) return (d - 11) * 20 + 250;
    if (d >= 10) return (d - 9) * 14 + 76;
    return 0.0;
  };
  const auto below_leap = [](double d) {
    if (d >= 24) return (d - 23) * 44 + 860;
    if (d >= 19) return (d - 18) * 30 + 520;
    if (d >= 12) return (d - 11) * 24 + 290;
    if (d >= 10) return (d - 9) * 14 + 92;
    return 0.0;
  };
  cost += upper_leap(dl) + upper_leap(du) + below_leap(db);
  if (dl == 12) cost += 180;
  if (du == 12) cost += 140;
  if (db == 12) cost += 220;
  const int big = (dl >= 12 ? 1 : 0) + (du >= 12 ? 1 : 0) + (db >= 12 ? 1 : 0);
  if (big >= 2) cost += 260.0 * big;
  const double slb = std::fabs((q.lower - q.below) - (p.lower - p.below));
  const double sul = std::fabs((q.upper - q.lower) - (p.upper - p.lower));
  cost += 1.3 * slb + 1.2 * sul;
  if (sul <= 2) cost -= 12;
  if (slb <= 2) cost -= 10;
  const double dm = std::fabs(q.melodyPitch - p.melodyPitch);
  // Discourages sliding the same close shape along with a stepwise melody; 240 more is added when
  // all three distances to the melody stay identical.
  if (is_redistributed_shape({}, p.lower, p.upper, p.below, p.melodyPitch) &&
      is_redistributed_shape({}, q.lower, q.upper, q.below, q.melodyPitch) && dm >= 1 && dm <= 4) {
    cost += 340;
    if (q.lower - q.melodyPitch == p.lower - p.melodyPitch && q.upper - q.melodyPitch == p.upper - p.melodyPitch &&
        q.melodyPitch - q.below == p.melodyPitch - p.below)
      cost += 240;
  }
  return cost;
}

// The arguments describe two of three voices placed above, also when the request's placement is
// \"both\", because this pass treats the two cases alike.
double adaptive_cap_for(const AboveContext& ctx, Role role, double m, double default_ceiling) {
  output_adapter_range_semantics::SmoothPopAboveMaxArgs a;
  a.placement = "above";
  a.voiceCount = 3;
  a.voiceIdx = static_cast<double>(ctx.of(role));
  a.aboveVoiceCount = 2;
  a.canonicalSide = output_adapter_range_semantics::VoiceDir::Above;
  a.melodyPitch = m;
  a.defaultMaxPitch = default_ceiling;
  a.harmonyMaxAboveStrictParallel = ctx.headroom;
  return output_adapter_range_semantics::resolve_smooth_pop_adaptive_above_max_pitch(a);
}

namespace {

double voice_ceiling_above(const AboveContext& ctx, Role role) {
  return output_adapter_range_policy::get_voice_max_pitch(ctx.range, output_adapter_range_policy::VoiceDir::Above,
                                                          ctx.of(role));
}

}  // namespace

double adaptive_above_cap(const AboveContext& ctx, double m) {
  return adaptive_cap_for(ctx, Role::Lower, m, voice_ceiling_above(ctx, Role::Lower));
}

// Looks for one pair over the melody with clean distances throughout and more than 3 semitones
// between the voices. With whole pitches and no scale, the tightest pair is m + 3 and m + 7, so a
// lower cap under m + 3 or an upper cap under m + 7 gives false.
bool has_clean_upper_fit(const AboveContext& ctx, double m, double cap_lower, double cap_upper) {
  for (int i = 1; i <= kGridSteps && m + i <= cap_lower; ++i) {
    const double l = m + i;
    if (!in_set(ctx.scale, l) || !is_clean_distance(l - m)) continue;
    for (int j = i + 1; j <= kGridSteps && m + j <= cap_upper; ++j) {
      const double t = m + j;
      if (!in_set(ctx.scale, t)) continue;
      if (t - l > 3 && is_clean_distance(t - m) && is_clean_distance(t - l)) return true;
    }
  }
  return false;
}

double raised_top_cap(const AboveContext& ctx, double m) {
  const double cap_l = adaptive_above_cap(ctx, m);
  const double cap_u = adaptive_cap_for(ctx, Role::Upper, m, voice_ceiling_above(ctx, Role::Upper));
  if (has_clean_upper_fit(ctx, m, cap_l, cap_u)) return cap_u;
  // The cap is lifted to m + 9 at most, within the headroom, and only if that makes a clean pair
  // possible. With m 80, cap_u 85 and headroom 96, 89 is tried; if it brings no fit, 85 stands.
  const double r = js_max(cap_u, js_min(ctx.headroom, m + 9));
  return has_clean_upper_fit(ctx, m, cap_l, r) ? r : cap_u;
}

double resolve_smooth_pop_below_support_max_pitch(const AboveContext& ctx, double m) {
  double c = output_adapter_range_policy::get_voice_max_pitch(ctx.range, output_adapter_range_policy::VoiceDir::Below,
                                                              ctx.of(Role::Below));
  // A high melody raises the below voice's ceiling so the stack does not spread too far: at m 90
  // it is at least 86. The last line still keeps the voice under the melody.
  if (m >= 84) c = js_max(c, js_min(96, m - 4));
  return js_min(c, m - 1);
}

// Gathers pitches around the current note c, the previous note p and the usual distances from the
// melody, filters them by range and scale, then ranks them by closeness and interval quality. p
// may be absent, as it is at the first note.
std::vector<double> voice_candidate_pitches(const AboveContext& ctx, Role role, const ChordFacts& chord, double c,
                                            double m, std::optional<double> p) {
  double floor = ctx.floorUpper, ceiling = 0;
  if (role == Role::Below) {
    floor = m <= 46 ? 30 : m <= 52 ? 31 : m <= 58 ? 33 : ctx.floorBass;
    ceiling = resolve_smooth_pop_below_support_max_pitch(ctx, m);
  } else if (role == Role::Upper) {
    ceiling = adaptive_cap_for(ctx, Role::Upper, m, raised_top_cap(ctx, m));
  } else {
    ceiling = adaptive_cap_for(ctx, Role::Lower, m, adaptive_above_cap(ctx, m));
  }
  std::vector<double> pool{c};
  if (p && *p != c) pool.push_back(*p);
  for (const double o : {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                         1,   2,   3,   4,   5,   7,   8,   9,  10, 12, 14, 17, 19, 24}) {
    add_unique(pool, c + o);
    if (p) add_unique(pool, *p + o);
  }
  std::vector<double> anchors;
  if (role == Role::Below) {
    for (const double t : {7, 8, 9, 10, 12, 14, 17}) anchors.push_back(m - t);
  } else {
    for (const double t : role_table(role)) anchors.push_back(m + t);
    if (m >= 84) {
      anchors.push_back(m + 20);
      anchors.push_back(m + 22);
      if (role == Role::Upper) anchors.push_back(m + 24);
    }
  }
  anchors.push_back(c);
  if (p) anchors.push_back(*p);
  // Each anchor enters the pool itself and also brings every chord tone in seven octaves around
  // it, so chord tones out of reach of the fixed offsets are still offered.
  for (const double a : anchors) {
    add_unique(pool, a);
    const auto place = [&](double q) {
      for (const double x : octave_placements(q, a)) add_unique(pool, x);
    };
    if (!chord.pcs.empty()) {
      for (const double q : chord.pcs) place(q);
      if (role == Role::Below) {
        if (chord.root) place(*chord.root);
        if (chord.fifth) place(*chord.fifth);
      }
    }
  }
  const bool below = role == Role::Below;
  const Table table = role_table(role);
  std::vector<std::pair<double, double>> kept;
  for (const double x : pool) {
    // Written as negated ranges, so a NaN pitch is dropped too.
    if (!(x >= floor && x <= ceiling) || (below && !(x < m)) || !in_set(ctx.scale, x)) continue;
    const double d = std::fabs(x - m);
    // Low keys are preferred. An upper chord tone at m + 6 beside a current m + 7 gets 1 + 12 +
    // 680 = 693, so a tritone survives only where little else is available.
    double key = std::fabs(x - c) * (below ? 0.9 : 1.0) + (below ? 10 : 12) * dist(d, table);
    if (!chord.pcs.empty() && !has_pitch_class(chord.pcs, pitch_class(x))) key += below ? 20 : 14;
    if (below) {
      if (x < 31) key += (31 - x) * 12;
    } else {
      if (is_harsh(d)) key += role == Role::Upper ? 680 : 760;
      if (is_near_harsh(d)) key += role == Role::Upper ? 110 : 140;
    }
    kept.emplace_back(key, x);
  }
  return output_adapter_smooth_pop_line_helpers::best_by_key(std::move(kept), 24, c);
}

// Counts position i as 1 without reading its pitch, then extends both ways while neighbours equal
// x. In 70, 70, 70, 72 with i 1 and x 70 the result is 3.
double count_pitch_run_length(const std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t v,
                              std::size_t i, std::size_t n, double x) {
  if (v >= 3 || v >= voices.size()) tsr::panic("above sequence cleanup: run length of a voice outside the stack");
  const auto& notes = voices[v].notes;
  double run = 1;
  for (std::size_t k = i; k > 0 && notes[k - 1].pitch == x; --k) ++run;
  for (std::size_t k = i + 1; k < n && k < notes.size() && notes[k].pitch == x; ++k) ++run;
  return run;
}

// Counts different chord classes sounded by melody and stack, plus different extension classes
// sounded by the stack alone. Over chord 0, 4, 7 with m 60 and voices 64, 69 and 48, classes 0 and
// 4 count as chord tones and 9 as an extension, giving 3.
double stack_pitch_class_fit(const Pitches& s, std::span<const double> pcs, bool extensions, double m, double root) {
  std::vector<double> in_chord;
  for (const double x : {m, s[0], s[1], s[2]})
    if (has_pitch_class(pcs, pitch_class(x))) add_unique(in_chord, pitch_class(x));
  const std::vector<double> ext = extension_pcs(extensions, root);
  std::vector<double> extra;
  for (const double x : s) {
    const double p = pitch_class(x);
    if (!has_pitch_class(in_chord, p) && has_pitch_class(ext, p)) add_unique(extra, p);
  }
  return static_cast<double>(in_chord.size() + extra.size());
}

// Stricter than stack_pitch_class_fit, since extensions earn nothing: that same example gives 2
// here.
double covered_chord_tone_count(const Pitches& s, std::span<const double> pcs, double m) {
  std::vector<double> c{pitch_class(s[0]), pitch_class(s[1]), pitch_class(s[2])};
  if (has_pitch_class(pcs, pitch_class(m))) c.push_back(pitch_class(m));
  double count = 0;
  for (const double p : pcs)
    if (has_pitch_class(c, p)) ++count;
  return count;
}

// Compares candidate q with current p and reports only faults p does not already have, so a repair
// may leave an old clash standing but may not trade it for one at another place. Opening the upper
// pair beyond an octave counts as a fault as well.
bool introduces_new_clash(const Pitches& q, const Pitches& p, double m) {
  if (q[1] - q[0] > 12 && p[1] - p[0] <= 12) return true;
  const auto pairs = [m](const Pitches& s) {
    return std::array<double, 5>{std::fabs(s[0] - m), std::fabs(s[1] - m), std::fabs(s[2] - m),
                                 std::fabs(s[1] - s[0]), std::fabs(s[1] - s[2])};
  };
  const auto dq = pairs(q), dp = pairs(p);
  for (std::size_t k = 0; k < dq.size(); ++k)
    if (is_harsh(dq[k]) && !is_harsh(dp[k])) return true;
  const auto low_close = [](const Pitches& s) {
    return is_low_close_pair(s[0], s[1]) || is_low_close_pair(s[1], s[2]) || is_low_close_pair(s[0], s[2]);
  };
  if (low_close(q) && !low_close(p)) return true;
  return is_redistributed_shape({}, q[0], q[1], q[2], m) && !is_redistributed_shape({}, p[0], p[1], p[2], m);
}

// Prices moving the below voice to b. Keeping the pitch returns the caller's base cost; a move
// must stay within 7 semitones, land on a chord tone, keep the coverage and add no clash. The
// discounts reward leaving the previous pitch, rising while 8 or more under the melody, and
// differing from the next pitch. r.chord must be set.
double low_voice_retarget_cost(const AboveContext& ctx, const RetargetContext& r, double b) {
  const auto [l, u, bb] = r.current;
  if (b == bb) return r.baseCost;
  const ChordFacts& chord = *r.chord;
  if (std::fabs(b - bb) > 7 || !has_pitch_class(chord.pcs, pitch_class(b))) return kInf;
  const Pitches n{l, u, b};
  if (covered_chord_tone_count(n, chord.pcs, r.melody) < r.requiredCoverage) return kInf;
  if (introduces_new_clash(n, r.current, r.melody)) return kInf;
  const AboveStack stack = make_stack(n, r.melody, r.cleanUpperFit, r.cleanUpperCandidate);
  const double t = stack_node_cost(ctx, stack, r.current, chord, r.melody);
  if (!std::isfinite(t)) return kInf;
  double cost = t + 1.1 * stack_transition_cost(r.previous, stack);
  if (r.next) cost += 0.35 * stack_transition_cost(stack, *r.next);
  cost -= 280;
  if (r.previous.below != b) cost -= 120;
  if (b > bb && r.melody - b >= 8) cost -= 120;
  if (r.next && r.next->below != b) cost -= 40;
  return cost;
}

// A light ranking for a single upper pitch, without neighbours: it prefers certain distances to
// the melody and steers away from classes the melody or the other voices already sound.
double upper_pitch_rank_key(double x, double m, const Pitches& s, std::span<const double> pcs) {
  const double d = std::fabs(x - m);
  double key = 18 * dist(d, {8, 9, 10, 11, 14, 16}) + 1.2 * std::fabs(x - s[1]);
  const double px = pitch_class(x);
  if (!has_pitch_class(pcs, px)) key += 36;
  if (px == pitch_class(m)) key += 220;
  if (px == pitch_class(s[0])) key += 140;
  if (px == pitch_class(s[2])) key += 180;
  return key;
}

// Both branches answer from the same chord states; the lookup only replaces the walk through the
// list.
ChordFacts refresh_chord_info(const AboveContext& ctx, std::size_t i, double time) {
  auto info = ctx.chordLookup
                  ? output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(*ctx.chordLookup, i, time, ctx.tonic)
                  : output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(ctx.chords, i, time, ctx.tonic);
  return {std::move(info.pcs), info.rootPc, info.thirdPc, info.fifthPc};
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_above_sequence_cleanup
