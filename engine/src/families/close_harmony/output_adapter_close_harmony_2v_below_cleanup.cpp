/*
 * Replaces the pitches of two voices below the melody by the cheapest chain of pitch pairs. For
 * each position it gathers candidates per voice, ranks them with pre_score, joins the survivors
 * into pairs and prices those with pair_cost; transition then prices the movement between
 * positions, and cheapest_line picks one pair per position. The same two prices are summed for the
 * present pairs, so old and new totals can be compared. Nothing is written until all positions
 * have been read, and then only if faulty found a reason to act and the saving is large enough.
 */
#include "families/close_harmony/output_adapter_close_harmony_2v_below_cleanup.hpp"

#include <algorithm>
#include <cmath>

#include "families/close_harmony/close_harmony_line_support.hpp"
#include "families/close_harmony/output_adapter_close_harmony_range_semantics.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_close_harmony_2v_below_cleanup {

namespace {

using namespace close_harmony_line_support;

constexpr double kMoves[] = {-19, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 19};
constexpr double kTargets0[] = {3, 4, 5, 7, 8, 9, 12};
constexpr double kTargets1[] = {8, 9, 10, 12, 14, 15, 19};
constexpr std::size_t kVoiceKeep = 20;
constexpr std::size_t kPairKeep = 80;
constexpr double kInfeasibleCurrent = 3000;

struct Pair {
  double u = 0;
  double l = 0;
  double cost = 0;
};

struct Position {
  double m = 0;
  std::vector<double> chord;  // empty without a usable chord state
  double U = 0;
  double L = 0;
};

// Reads the chord's second entry as its third. For chord classes 0, 4, 7 with the melody on 7, a
// pair on 0 and 7 lacks the 4 and gives true. A melody on the third, or close enough to it for
// semitone_from, excuses the pair.
bool missing_third(const Position& p, double u, double l) {
  if (p.chord.size() < 2) return false;
  const double t = p.chord[1];
  const double pm = pitch_class(p.m);
  return pitch_class(u) != t && pitch_class(l) != t && pm != t && !semitone_from(pm, t);
}

bool tight_low_cluster(double u, double l) { return l <= 52 && u <= 60 && u - l <= 3; }

// Ranks one voice's candidate without knowing the other voice, which keeps the pair search small.
// The upper voice is drawn to 6 below the melody, the lower to 13. For the upper voice with melody
// 72, present 64 and candidate 60, the distance terms give 1.2 * 4 + 8 * 6 = 52.8.
double pre_score(const Position& p, std::size_t v, double c, double present) {
  const double a = p.m - c;
  const double d = jsmath::js_rem12(a);
  const bool chord_miss = !p.chord.empty() && !contains(p.chord, pitch_class(c));
  if (v == 0) {
    double s = 1.2 * std::fabs(c - present) + 8 * std::fabs(a - 6);
    if (a < 3) s += 220;
    if (a > 12) s += 8 * (a - 12);
    if (a <= 8 && harsh_class(d)) s += 820;
    if (a <= 6 && second_class(d)) s += 160;
    if (chord_miss) s += 20;
    return s;
  }
  double s = 0.9 * std::fabs(c - present) + 4 * std::fabs(a - 13);
  if (a < 8) s += 120;
  if (a > 22) s += 2 * (a - 22);
  if (a <= 8 && harsh_class(d)) s += 260;
  if (semitone_class(d)) s += 520;
  if (a <= 6 && second_class(d)) s += 60;
  if (chord_miss) s += 14;
  return s;
}

// Infinity marks a pair that breaks the order l < u < m or leaves the scale. Finite costs can fall
// below zero, since two chord tones earn 10 back.
double pair_cost(const Position& p, const std::optional<std::vector<double>>& scale, double u, double l) {
  const double m = p.m;
  if (l >= u || u >= m || l >= m || !in_scale(scale, u) || !in_scale(scale, l)) return kInf;
  const double du = m - u;
  const double dl = m - l;
  const double s = u - l;
  const double fu = jsmath::js_rem12(du);
  const double fl = jsmath::js_rem12(dl);
  const double fs = jsmath::js_rem12(s);
  double c = 1.2 * std::fabs(u - p.U) + 0.9 * std::fabs(l - p.L);
  if (!p.chord.empty()) {
    const bool u_in = contains(p.chord, pitch_class(u));
    const bool l_in = contains(p.chord, pitch_class(l));
    if (!u_in) c += 24;
    if (!l_in) c += 16;
    if (u_in && l_in) c -= 10;
  }
  if (missing_third(p, u, l)) c += 1500;
  if (du < 3) c += 1700;
  if (du > 12) c += 14 * (du - 12);
  if (du <= 8 && harsh_class(fu)) c += 2000;
  if (du <= 6 && second_class(fu)) c += 280;
  c += 18 * std::max(du - 4, 0.0);
  if (dl < 7) c += 220;
  if (dl > 24) c += 4 * (dl - 24);
  if (dl <= 8 && harsh_class(fl)) c += 320;
  if (semitone_class(fl)) c += 1200;
  if (dl <= 6 && second_class(fl)) c += 80;
  c += 10 * std::max(dl - 9, 0.0);
  if (l < 24) c += 20 * (24 - l);
  if (s <= 8 && harsh_class(fs)) c += 1200;
  if (s <= 6 && second_class(fs)) c += 320;
  // Here s is above 0 and at most 3, so the added part shrinks from 480 at s = 1 to 160 at s = 3.
  if (tight_low_cluster(u, l)) c += 2200 + 160 * (4 - s);
  if (pitch_class(u) == pitch_class(l)) c += s == 12 ? 100 : 180;
  return c;
}

// Judges the pair as it stood on entry by voice order, clashes, a missing third, a tight low
// cluster and leaps of 12 or more from the position before. Leaving the scale is not a fault by
// itself.
bool faulty(const Position& p, const std::optional<Position>& before) {
  const double U = p.U;
  const double L = p.L;
  const double m = p.m;
  if (L >= U || U >= m || L >= m) return true;
  const double du = m - U;
  const double fu = jsmath::js_rem12(du);
  if ((du <= 8 && harsh_class(fu)) || (du <= 6 && second_class(fu))) return true;
  // Taken modulo the octave with no distance limit, so 13 below the melody counts like 1.
  const double below = pitch_class(m - L);
  if (below == 1 || below == 11) return true;
  if (missing_third(p, U, L)) return true;
  const double s = U - L;
  if ((s <= 8 && harsh_class(jsmath::js_rem12(s))) || tight_low_cluster(U, L)) return true;
  return before && (std::fabs(U - before->U) >= 12 || std::fabs(L - before->L) >= 12);
}

double band(double x) {
  if (x >= 24) return 760;
  if (x >= 19) return 480;
  if (x >= 12) return 260;
  if (x >= 9) return 90;
  return 0;
}

// Both voices falling 12 together cost 0.8 * 12 + 0.65 * 12 + 260 + 260 + 180 = 717.4; their
// spacing is unchanged, so the 90 stays out.
double transition(const Pair& a, const Pair& b) {
  const double mu = std::fabs(b.u - a.u);
  const double ml = std::fabs(b.l - a.l);
  double t = 0.8 * mu + 0.65 * ml + band(mu) + band(ml);
  if (mu >= 12 && ml >= 12) t += 180;
  if (std::fabs((b.u - b.l) - (a.u - a.l)) >= 8) t += 90;
  return t;
}

}  // namespace

// Notes of the two voices are matched by index, voices[0] being the upper one, and its start times
// select melody and chord. Notes beyond the shorter voice are left alone.
void run_output_adapter_close_harmony_2v_below_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                            std::size_t voice_count,
                                                            const CloseHarmony2vBelowCleanupArgs& args) {
  // Re-chooses both voices below the melody as the cheapest sequence of pairs when some position is faulty.
  if (args.melodyNotes.empty() || args.preset != "close-harmony" || args.placement != "below" || voice_count != 2 ||
      voices.size() < 2) {
    return;
  }
  const auto scale = scale_classes(args.scalePitchClasses);
  const double tonic = args.tonic.value_or(0);
  const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(n, 12000)) return;

  if (n == 0) return;

  std::vector<std::vector<Pair>> cand;
  std::vector<Pair> current;
  std::optional<Position> before;
  bool any_fault = false;
  const ChordStates chord_index = chord_states(args.chordStates);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[0].notes[i].start;
    Position p;
    p.U = voices[0].notes[i].pitch;
    p.L = voices[1].notes[i].pitch;
    p.m = melody_at(args.melodyNotes, i, t);
    if (auto c = chord_at(chord_index, tonic, t)) p.chord = std::move(c->pcs);
    std::vector<double> lists[2];
    for (std::size_t v = 0; v < 2; ++v) {
      const double present = v == 0 ? p.U : p.L;
      output_adapter_close_harmony_range_semantics::CloseHarmonyAdaptiveMinArgs fa;
      fa.placement = args.placement;
      fa.voiceCount = 2;
      fa.voiceIdx = static_cast<double>(v);
      fa.melodyPitch = p.m;
      fa.harmonyMinPitchBass = args.harmonyMinPitchBass;
      fa.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
      const double floor = output_adapter_close_harmony_range_semantics::resolve_close_harmony_adaptive_min_pitch(fa);
      const double ceiling = args.voiceCeilingCallback(v, "below");
      std::vector<double> raw{present};
      for (const double mv : kMoves) add_unique(raw, present + mv);
      const std::span<const double> targets = v == 0 ? std::span<const double>(kTargets0) : kTargets1;
      for (const double x : targets) add_unique(raw, p.m - x);
      if (!p.chord.empty()) {
        for (const double x : targets) add_chord_octaves(raw, p.chord, p.m - x, -2, 2);
        add_chord_octaves(raw, p.chord, present, -2, 2);
        add_chord_octaves(raw, p.chord, p.m, -2, 2);
      }
      auto& list = lists[v];
      for (const double c : raw) {
        if (floor <= c && c <= ceiling && c < p.m && in_scale(scale, c)) list.push_back(c);
      }
      // The present pitch passes the same filter as the rest, so it can be dropped; it returns
      // here to keep the list from being empty.
      if (list.empty()) {
        list.push_back(present);
      } else if (list.size() > 1) {
        // Sorting must come before the cut, so that the cut removes the worst scores.
        tsr::stable_sort_by_key_nan_last(list, [&](double c) { return pre_score(p, v, c, present); });
        if (list.size() > kVoiceKeep) list.resize(kVoiceKeep);
      }
    }
    std::vector<Pair> pairs;
    const auto offer = [&pairs](const Pair& q) {
      for (auto& e : pairs) {
        if (e.u == q.u && e.l == q.l) {
          if (q.cost < e.cost) e.cost = q.cost;
          return;
        }
      }
      pairs.push_back(q);
    };
    for (const double u : lists[0]) {
      for (const double l : lists[1]) {
        const double c = pair_cost(p, scale, u, l);
        if (std::isfinite(c)) offer({u, l, c});
      }
    }
    const double c0 = pair_cost(p, scale, p.U, p.L);
    // An infinite cost would make current_total infinite, and any finite replacement would then
    // pass adopts_sequence; 3000 keeps the comparison meaningful. Offering this pair also
    // guarantees at least one candidate per position.
    const Pair present{p.U, p.L, std::isfinite(c0) ? c0 : kInfeasibleCurrent};
    offer(present);
    tsr::stable_sort_by_key_nan_last(pairs, [](const Pair& q) { return q.cost; });
    if (pairs.size() > kPairKeep) pairs.resize(kPairKeep);
    current.push_back(present);
    cand.push_back(std::move(pairs));
    any_fault = any_fault || faulty(p, before);
    // The voices are still unchanged in this loop, so before holds the entry pitches.
    before = p;
  }
  if (!any_fault) return;
  // A step never costs less than nothing.
  const auto line = cheapest_line(cand, [](const Pair& q) { return q.cost; }, transition, 0.0, 0.0);
  if (!line) return;
  const double current_total = line_total(current, [](const Pair& x) { return x.cost; }, transition);
  if (!adopts_sequence(current_total, line->total)) return;
  for (std::size_t i = 0; i < n; ++i) {
    voices[0].notes[i].pitch = cand[i][line->choice[i]].u;
    voices[1].notes[i].pitch = cand[i][line->choice[i]].l;
  }
}

// A total of 500 gives way to 464 but not to 465.
bool adopts_sequence(double present, double best) { return present - best >= 36; }

}  // namespace harmony_core::engine::output_adapter_close_harmony_2v_below_cleanup
