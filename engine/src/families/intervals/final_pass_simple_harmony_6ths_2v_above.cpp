/*
 * Fits two harmony voices above the melody in two stages that run on the same voices. The melody
 * pitch, chord classes and optional rescue gaps are gathered per position first and shared by both
 * stages. The first stage lists priced (inner, outer) pairs for each position and finds the
 * cheapest path through them by dynamic programming. The second rereads the voices, so it starts
 * from whatever the first left, and tries to pull them into close shapes. A stage writes either
 * its whole path or nothing. Costs are relative sums: lower is better, bonuses may push them below
 * zero, and infinity forbids a pair.
 */
#include "families/intervals/final_pass_simple_harmony_6ths_2v_above.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "request/work_count.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_above {

namespace cm = output_adapter_chord_metadata;
namespace fps = final_pass_sequence_optimizer;
namespace six = output_adapter_wide_harmony_sixths_truth_contract;
using output_adapter_types::OutputHarmonyVoice;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::dist;
using interval_pass_support::held_pair;
using interval_pass_support::pc;
using interval_pass_support::write_pair;
using Pair = std::pair<double, double>;  // (inner, outer)

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Gaps in semitones above the melody. Primary gaps are tried first; the outer list repeats 8 and 9
// an octave up as 20 and 21.
constexpr double kInnerPrimary[] = {3, 4, 5};
constexpr double kOuterPrimary[] = {8, 9, 20, 21};
constexpr double kInnerSecondary[] = {7, 8, 9, 12, 15, 16};
constexpr double kOuterSecondary[] = {7, 12, 15, 16, 24};
// Steps tried around an anchor pitch. Zero is left out, so a held pitch enters a voice's list only
// by another route; the pair search adds the held pair back itself.
constexpr double kNeighbourOffsets[] = {-24, -21, -19, -16, -15, -13, -12, -9, -8, -7, -5, -4, -3, -2, -1,
                                        1,   2,   3,   4,   5,   7,   8,   9,   12, 13, 15, 16, 19, 21, 24};
constexpr double kGoodSpacings[] = {3, 4, 5, 6, 15, 16, 17, 18};
constexpr double kFairSpacings[] = {7, 8, 9, 12, 13, 14};

std::span<const double> primary(int voice) {
  return voice == 0 ? std::span<const double>(kInnerPrimary) : std::span<const double>(kOuterPrimary);
}
std::span<const double> secondary(int voice) {
  return voice == 0 ? std::span<const double>(kInnerSecondary) : std::span<const double>(kOuterSecondary);
}

// The soft ceiling may be passed at a price, this one may not. With a soft ceiling of 84 the inner
// voice can still reach 114 and the outer 126; a soft ceiling above those values takes their
// place.
double hard_ceiling(const SixthsAboveLimits& l, int voice) { return std::max(l.softCeiling, voice == 0 ? 114.0 : 126.0); }

bool in_scale(const SixthsAboveLimits& l, double p) { return !l.scale || contains(*l.scale, pc(p)); }

// The pitch must lie strictly above the melody, so a unison is refused; both the floor and the
// hard ceiling are themselves allowed.
bool admissible(const SixthsAboveLimits& l, int voice, double x, double m) {
  return x >= l.floor && x > m && x <= hard_ceiling(l, voice) && in_scale(l, x);
}

// Harsh (class 1, 6, 11 within 8) gives `harsh`, mild (1, 2, 10, 11 within 6)
// gives `mild`; 0 otherwise.
double clash(double d, double harsh, double mild) {
  const double b = jsmath::js_rem12(d);
  // The harsh test comes first because class 1 is in both lists: a distance of 1 is harsh, 2 is
  // mild, and 13 is free since it is wider than 8.
  if (d <= 8 && (b == 1 || b == 6 || b == 11)) return harsh;
  if (d <= 6 && (b == 1 || b == 2 || b == 10 || b == 11)) return mild;
  return 0;
}

// Decides whether the wider secondary gaps are offered too. They open for a preferred gap, when no
// primary gap fits, when the melody has reached the held note, or near the soft ceiling. With a
// ceiling of 84, the inner voice opens them from melody 77 or held pitch 82, the outer from 74 or
// 84.
bool secondary_switch(const SixthsAboveLimits& l, const SixthsVoiceRequest& r, bool primary_found) {
  const double s = l.softCeiling;
  if (r.preferredGap || !primary_found || r.melody >= r.current) return true;
  if (r.voice == 0) return r.melody >= s - 7 || r.current >= s - 2;
  return r.melody >= s - 10 || r.current >= s;
}

// Nearly flat for small moves, then a sharp jump: 9 semitones cost 7.2, 10 cost 82 and 12 cost
// 244. The tests run from the widest band down, so their order matters.
double step_cost(double x) {
  if (x >= 12) return 220 + 24 * (x - 11);
  if (x >= 10) return 72 + 10 * (x - 9);
  return 0.8 * x;
}

// Extra price for one voice's leap, with base prices set by the caller. For the inner voice (840,
// 460, 220) a leap of 9 costs 80, 12 costs 240, 19 costs 488 and 24 costs 888.
double leap_band(double d, double top, double mid, double low) {
  if (d >= 24) return top + 48 * (d - 23);
  if (d >= 19) return mid + 28 * (d - 18);
  if (d >= 12) return low + 20 * (d - 11);
  if (d >= 9) return 70 + 10 * (d - 8);
  return 0;
}

// Prices the move from pair p over melody pm to pair q over melody qm. Both voices leaping an
// octave over a held melody cost 251.04 + 269.84 + 240 - 20 = 740.88.
double search_transition(const Pair& p, const Pair& q, double pm, double qm) {
  const double din = std::fabs(q.first - p.first);
  const double dout = std::fabs(q.second - p.second);
  double cost = 0.92 * din + 0.82 * dout + leap_band(din, 840, 460, 220) + leap_band(dout, 920, 520, 240);
  if (din >= 12 && dout >= 12)
    cost += 240;
  else if (din >= 12 || dout >= 12)
    cost += 90;
  // Discourages the two voices from suddenly spreading apart or closing up by 7 semitones or more.
  if (std::fabs((q.second - q.first) - (p.second - p.first)) >= 7) cost += 80;
  // A voice that keeps its interval class over the melody earns 10, which favours parallel motion;
  // gaps of 3 and 15 count as the same class.
  if (jsmath::js_rem12(q.first - qm) == jsmath::js_rem12(p.first - pm)) cost -= 10;
  if (jsmath::js_rem12(q.second - qm) == jsmath::js_rem12(p.second - pm)) cost -= 10;
  return cost;
}

// The gaps are compared exactly, so a fractional gap is never compact. The accepted gaps give
// spacings from 3 (5 and 8) to 6 (3 and 9).
bool compact_shape(const Pair& p, double m) {
  const auto [h, l] = p;
  const double i = h - m;
  const double o = l - m;
  return h < l && h > m && (i == 3 || i == 4 || i == 5) && (o == 8 || o == 9) && l - h >= 3 && l - h <= 6;
}

// Inputs of one position, filled before either stage and not changed by them.
struct Position {
  double melody = 0;
  double start = 0;
  std::vector<double> chordPcs;
  std::optional<SixthsAboveRescue> rescue;
};

// Asks the shared sixths contract which gaps it prefers here and keeps only an above-support
// rescue; any other answer, or none, means the ordinary rules apply.
std::optional<SixthsAboveRescue> rescue_of(const SimpleHarmony6ths2vAboveArgs& args, const std::vector<double>& chord,
                                           double m) {
  const auto truth = six::resolve_wide_harmony_sixths_preferred_truth_impl(
      "above", args.scalePitchClasses, chord, 2, m, six::wide_harmony_sixths_fifth_rescue_active());
  if (!truth) return std::nullopt;
  const auto* r = std::get_if<six::AboveSupportRescue>(&*truth);
  if (!r) return std::nullopt;
  return SixthsAboveRescue{r->supportGap, r->rescueGap};
}

struct Scored {
  Pair pair;
  double cost;
};

// The first stage: a broad pair search over every position, written whole
// when at least 36 cheaper than the voices.
void run_pair_search(std::vector<OutputHarmonyVoice>& voices, const std::vector<Position>& pos,
                     const SixthsAboveLimits& limits) {
  // Needs at least one position, which the entry point ensures, because the end of the search
  // reads score[n - 1].
  const std::size_t n = pos.size();
  std::vector<std::vector<Scored>> lists(n);
  std::vector<Scored> current(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Position& p = pos[i];
    const Pair now = held_pair(voices, i);
    std::optional<Pair> prev;
    // The previous pitch is the one held now, not one the search has chosen, so the candidate
    // lists can be built before any path exists.
    if (i > 0) prev = held_pair(voices, i - 1);
    SixthsVoiceRequest inner{0, p.chordPcs, now.first, p.melody, std::nullopt, std::nullopt};
    SixthsVoiceRequest outer{1, p.chordPcs, now.second, p.melody, std::nullopt, std::nullopt};
    if (prev) {
      inner.previous = prev->first;
      outer.previous = prev->second;
    }
    if (p.rescue) {
      inner.preferredGap = p.rescue->innerGap;
      outer.preferredGap = p.rescue->outerGap;
    }
    const auto inners = sixths_pair_above_voice_candidates(limits, inner);
    const auto outers = sixths_pair_above_voice_candidates(limits, outer);
    std::vector<Scored> all;
    for (const double a : inners)
      for (const double o : outers) {
        const double c = sixths_pair_above_pair_cost(limits, a, o, now.first, now.second, p.melody, p.chordPcs, p.rescue);
        if (std::isfinite(c)) all.push_back({{a, o}, c});
      }
    double own = sixths_pair_above_pair_cost(limits, now.first, now.second, now.first, now.second, p.melody,
                                             p.chordPcs, p.rescue);
    // A held pair that breaks the voice order would cost infinity. A finite 3200 keeps it
    // selectable and keeps the present path's total comparable.
    if (!std::isfinite(own)) own = 3200;
    all.push_back({now, own});
    // Kept apart from the list because the held pair may be cut from the list below.
    current[i] = {now, own};
    std::vector<Scored> merged;
    // Equal pairs are merged at the lower price, so a pair cannot take two places in the shortened
    // list.
    for (const Scored& s : all) {
      auto it = std::find_if(merged.begin(), merged.end(), [&](const Scored& m) { return m.pair == s.pair; });
      if (it == merged.end())
        merged.push_back(s);
      else if (s.cost < it->cost)
        *it = s;
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Scored& a, const Scored& b) { return a.cost < b.cost; });
    // Bounds the work: two neighbouring positions have at most 56 * 56 = 3136 transitions. The
    // sort must come first so that the dearest pairs are the ones dropped.
    if (merged.size() > 56) merged.resize(56);
    lists[i] = std::move(merged);
  }
  // The search's transitions count against the request's work budget before
  // it (time per transition over the time of a unit, measured in bench/,
  // BM_LongMelodies); past the budget the search is left out.
  std::size_t transitions = 0;
  for (std::size_t i = 1; i < n; ++i) transitions += lists[i].size() * lists[i - 1].size();
  if (!work_count::charge(transitions, 7)) return;
  // score[i][k] is the cheapest total of a path ending in pair k at position i, and back[i][k] is
  // the pair before it on that path.
  std::vector<std::vector<double>> score(n);
  std::vector<std::vector<std::optional<std::size_t>>> back(n);
  for (std::size_t i = 0; i < n; ++i) {
    score[i].assign(lists[i].size(), kInf);
    back[i].assign(lists[i].size(), std::nullopt);
    for (std::size_t k = 0; k < lists[i].size(); ++k) {
      if (i == 0) {
        score[0][k] = lists[0][k].cost;
        continue;
      }
      double best = kInf;
      for (std::size_t j = 0; j < lists[i - 1].size(); ++j) {
        if (!std::isfinite(score[i - 1][j])) continue;
        const double total = score[i - 1][j] + lists[i][k].cost +
                             search_transition(lists[i - 1][j].pair, lists[i][k].pair, pos[i - 1].melody, pos[i].melody);
        // The small tolerance keeps the earlier predecessor on near ties, so rounding noise does
        // not decide the path.
        if (total + 1e-6 < best) {
          best = total;
          back[i][k] = j;
        }
      }
      score[i][k] = best;
    }
  }
  std::size_t pick = 0;
  for (std::size_t k = 1; k < score[n - 1].size(); ++k)
    if (score[n - 1][k] < score[n - 1][pick] - 1e-6) pick = k;
  const double chosen = score[n - 1][pick];
  if (!std::isfinite(chosen)) return;
  std::vector<Pair> path(n);
  std::size_t k = pick;
  // Walks the back links from the last position to the first; the test before the decrement lets
  // the unsigned index reach 0 and stop.
  for (std::size_t i = n; i-- > 0;) {
    path[i] = lists[i][k].pair;
    if (i == 0) break;
    if (!back[i][k]) return;
    k = *back[i][k];
  }
  // The present voices are priced with the same pair and transition costs as the search, otherwise
  // the two totals could not be compared.
  double current_cost = 0;
  for (std::size_t i = 0; i < n; ++i) {
    current_cost += current[i].cost;
    if (i > 0) current_cost += search_transition(current[i - 1].pair, current[i].pair, pos[i - 1].melody, pos[i].melody);
  }
  if (!adopts_search(current_cost, chosen)) return;
  for (std::size_t i = 0; i < n; ++i) write_pair(voices, i, path[i]);
}

// One position of the second stage, with the held pair as the first stage left it.
struct CompactState {
  std::vector<double> chordPcs;
  std::vector<Pair> pairs;
  double melody = 0;
  Pair current;
  bool rescue = false;
};

// The second stage: every position offered only its exact compact pairs,
// written when more compact without new or wider leaps.
void run_compact_sequence(std::vector<OutputHarmonyVoice>& voices, const std::vector<Position>& pos,
                          const SixthsAboveLimits& limits) {
  const std::size_t n = pos.size();
  if (n == 0) return;
  std::vector<CompactState> cs;
  for (std::size_t i = 0; i < n; ++i) {
    const double m = pos[i].melody;
    CompactState s{pos[i].chordPcs, {}, m, held_pair(voices, i), pos[i].rescue.has_value()};
    for (const double k : {3.0, 4.0, 5.0})
      for (const double t : {8.0, 9.0}) {
        const double inner = m + k;
        const double outer = m + t;
        // The floor is checked for the inner pitch only: the outer lies at least 3 semitones
        // higher, so it passes as well.
        if (limits.floor <= inner && inner <= hard_ceiling(limits, 0) && outer <= hard_ceiling(limits, 1) &&
            in_scale(limits, inner) && in_scale(limits, outer))
          s.pairs.emplace_back(inner, outer);
      }
    // A rescue position, or one where no compact pair fits, offers only its held pair. It stays as
    // it is, and its neighbours are chosen around it.
    if (s.rescue || s.pairs.empty()) s.pairs = {s.current};
    cs.push_back(std::move(s));
  }
  // The optimizer handles one number per position, so pairs travel as the values made by
  // index_values and are turned back into pairs here.
  const auto pair_at = [&](std::size_t i, double v) {
    return interval_pass_support::marked_candidate(v, std::span<const Pair>(cs[i].pairs), cs[i].current);
  };
  const fps::NodeCost node = [&](std::size_t i, double v) {
    const auto [h, l] = pair_at(i, v);
    const CompactState& s = cs[i];
    const double m = s.melody;
    // Height dominates, above all the inner voice's: gaps 3 and 8 cost 86, gaps 4 and 9 cost 108.
    // One semitone of inner height (18) outweighs missing the chord (6).
    double cost = 18 * (h - m) + 4 * (l - m) + 0.18 * std::fabs(h - s.current.first) + 0.14 * std::fabs(l - s.current.second);
    // A light pull towards the neighbours' held pitches; the moves between chosen pairs are priced
    // in full by the transition cost.
    if (i > 0)
      cost += 0.2 * step_cost(std::fabs(h - cs[i - 1].current.first)) +
              0.16 * step_cost(std::fabs(l - cs[i - 1].current.second));
    if (i + 1 < n)
      cost += 0.16 * step_cost(std::fabs(cs[i + 1].current.first - h)) +
              0.14 * step_cost(std::fabs(cs[i + 1].current.second - l));
    if (!contains(s.chordPcs, pc(h))) cost += 6;
    if (!contains(s.chordPcs, pc(l))) cost += 4;
    if (!s.rescue && !compact_shape({h, l}, m)) cost += 1200;
    return cost;
  };
  const fps::TransitionCost trans = [&](std::size_t pi, std::size_t i, double pv, double v) {
    const Pair a = pair_at(pi, pv);
    const Pair b = pair_at(i, v);
    return step_cost(std::fabs(b.first - a.first)) + step_cost(std::fabs(b.second - a.second));
  };
  std::vector<std::vector<Pair>> lists;
  for (const CompactState& s : cs) lists.push_back(s.pairs);
  const auto run = fps::optimize_final_pass_sequence(interval_pass_support::index_values(lists),
                                                     std::vector<double>(n, -1), node, trans);
  if (!run.bestPath) return;
  // Summary by which the proposed and present sequences are compared: positions out of shape,
  // summed gaps over the melody, moves of an octave or more, and the widest single move.
  struct Profile {
    int nonCompact = 0;
    double height = 0;
    int leaps = 0;
    double widest = 0;
  };
  const auto profile = [&](const std::vector<Pair>& seq) {
    Profile p;
    for (std::size_t i = 0; i < n; ++i) {
      const double m = cs[i].melody;
      if (!compact_shape(seq[i], m)) ++p.nonCompact;
      p.height += (seq[i].first - m) + (seq[i].second - m);
      if (i == 0) continue;
      for (const double d : {std::fabs(seq[i].first - seq[i - 1].first), std::fabs(seq[i].second - seq[i - 1].second)}) {
        if (d >= 12) ++p.leaps;
        p.widest = std::max(p.widest, d);
      }
    }
    return p;
  };
  std::vector<Pair> proposed;
  std::vector<Pair> present;
  for (std::size_t i = 0; i < n; ++i) {
    proposed.push_back(pair_at(i, (*run.bestPath)[i]));
    present.push_back(cs[i].current);
  }
  const Profile np = profile(proposed);
  const Profile cp = profile(present);
  // Fewer positions out of shape justify the change if octave leaps do not increase. The widest
  // move may grow only while it stays under 12 and at least two positions were out of shape: from
  // 4 to 11 passes then, from 4 to 12 does not.
  const bool fewer = np.nonCompact < cp.nonCompact && np.leaps <= cp.leaps &&
                     (np.widest <= cp.widest || (np.widest < 12 && cp.nonCompact >= 2));
  // With equally many positions out of shape, the proposal must sit strictly lower and widen
  // nothing.
  const bool lower = np.nonCompact == cp.nonCompact && np.leaps <= cp.leaps && np.widest <= cp.widest &&
                     cp.height - np.height > 1e-6;
  if (!fewer && !lower) return;
  for (std::size_t i = 0; i < n; ++i) write_pair(voices, i, proposed[i]);
}

}  // namespace

// A non-empty entry given for the position wins over the chord states. Otherwise the latest chord
// by time t is used, with an absent tonic read as 0; an empty result means no chord is known.
std::vector<double> sixths_pair_above_chord_pcs_at(const SimpleHarmony6ths2vAboveArgs& args, std::size_t i, double t) {
  if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size() &&
      !(*args.chordPitchClassesByPosition)[i].empty())
    return (*args.chordPitchClassesByPosition)[i];
  return interval_pass_support::latest_chord_classes(args.chordStates, args.tonic.value_or(0), t, true)
      .value_or(std::vector<double>{});
}

// Ranks one voice's pitch alone, before pairs are formed; it decides which candidates survive the
// cut to 22.
double sixths_pair_above_voice_key(const SixthsAboveLimits& limits, const SixthsVoiceRequest& r, double x,
                                   bool secondary_on) {
  const double a = x - r.melody;
  double key = std::fabs(x - r.current);
  if (r.previous) key += 0.35 * std::fabs(x - *r.previous);
  // Two semitones over the soft ceiling cost the inner voice 26 and the outer 38.
  if (x > limits.softCeiling)
    key += r.voice == 0 ? 8 * (x - limits.softCeiling) + 10 : 10 * (x - limits.softCeiling) + 18;
  // Neighbour steps and chord tones can bring in other gaps even while the secondary ones are
  // closed; the 420 then pushes them behind the primary gaps.
  if (!contains(primary(r.voice), a)) key += (secondary_on ? 80 : 420) + 10 * dist(a, secondary(r.voice));
  if (r.voice == 1 && a >= 32)
    key += 32;
  else if (a >= 20)
    key += 14;
  if (r.voice == 0 && a >= 20) key += 10;
  if (!r.chordPcs.empty() && !contains(r.chordPcs, pc(x))) key += 16;
  // Hitting the preferred gap earns 72, while each semitone away from it costs 40, so a rescue gap
  // normally rises to the top of the list.
  if (r.preferredGap) key += a == *r.preferredGap ? -72 : 40 * std::fabs(a - *r.preferredGap);
  key += clash(a, 900, 220);
  return key;
}

// Gathers pitches from the melody gaps, from steps around the held and previous notes and from
// nearby chord tones, then returns the best 22 by key. The result is never empty, so the pair loop
// always has something to combine.
std::vector<double> sixths_pair_above_voice_candidates(const SixthsAboveLimits& limits, const SixthsVoiceRequest& r) {
  const int v = r.voice;
  const double m = r.melody;
  std::vector<double> list;
  for (const double g : primary(v))
    if (admissible(limits, v, m + g, m)) append_unique(list, m + g);
  const bool on = secondary_switch(limits, r, !list.empty());
  if (on)
    for (const double g : secondary(v))
      if (admissible(limits, v, m + g, m)) append_unique(list, m + g);
  std::vector<double> anchors = {r.current};
  if (r.previous) anchors.push_back(*r.previous);
  for (const double anchor : anchors)
    for (const double o : kNeighbourOffsets)
      if (admissible(limits, v, anchor + o, m)) append_unique(list, anchor + o);
  std::vector<double> chord_anchors = anchors;
  for (const double g : primary(v)) chord_anchors.push_back(m + g);
  for (const double g : secondary(v)) chord_anchors.push_back(m + g);
  for (const double anchor : chord_anchors) {
    // Places each chord class in five octaves around the anchor. For anchor 67 and class 4 this
    // tries 40, 52, 64, 76 and 88; those not above the melody are refused.
    const double k = std::floor(anchor / 12);
    for (const double q : r.chordPcs)
      for (int j = -2; j <= 2; ++j) {
        const double x = 12 * (k + j) + pc(q);
        if (admissible(limits, v, x, m)) append_unique(list, x);
      }
  }
  std::vector<std::pair<double, double>> keyed;
  for (const double x : list) keyed.emplace_back(sixths_pair_above_voice_key(limits, r, x, on), x);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t k = 0; k < keyed.size() && k < 22; ++k) out.push_back(keyed[k].second);
  if (!out.empty()) return out;
  // Reached only when no pitch was admissible. The ceiling returned as a last resort may not lie
  // above the melody; the pair cost then answers infinity.
  const double top = hard_ceiling(limits, v);
  // Whole steps up from m + 1 to the ceiling: their count is bounded by the
  // ceiling, so a huge melody pitch gives the ceiling at once.
  if (!(m + 1 <= top)) return {top};
  if (!limits.scale) return {m + 1};
  // Twelve semitone steps meet each pitch class once when the melody pitch is whole, so looking
  // further would find nothing new.
  for (double x = m + 1; x <= top && x <= m + 12; x += 1)
    if (in_scale(limits, x)) return {x};
  return {top};
}

// Prices inner a and outer o over melody m against the held pair d, e. Held pair 64 and 69 over
// melody 60, under the soft ceiling and with both in the chord, has gaps 4 and 9 and spacing 5:
// -34 - 14 = -48.
double sixths_pair_above_pair_cost(const SixthsAboveLimits& limits, double a, double o, double d, double e, double m,
                                   std::span<const double> chord_pcs, const std::optional<SixthsAboveRescue>& rescue) {
  // The order melody, inner, outer must be strict; the caller drops pairs of infinite cost.
  if (a >= o || a <= m || m >= o) return kInf;
  const double i = a - m;
  const double u = o - m;
  const double s = o - a;
  double cost = 0.9 * std::fabs(a - d) + 0.85 * std::fabs(o - e);
  // A rescue without an inner gap is priced by the ordinary rules here, though the second stage
  // still leaves its position alone.
  const bool form1 = rescue && rescue->innerGap;
  if (!form1) {
    if (contains(kInnerPrimary, i))
      cost += 0;
    else if (contains(kInnerSecondary, i))
      cost += 110;
    else
      cost += 1800;
    if (u == 8 || u == 9)
      cost += 0;
    else if (u == 20 || u == 21)
      cost += 8;
    else if (contains(kOuterSecondary, u))
      cost += 140;
    else
      cost += 2000;
    if (contains(kGoodSpacings, s))
      cost -= 34;
    else if (contains(kFairSpacings, s))
      cost += 32;
    else
      cost += 240 + 22 * dist(s, kGoodSpacings);
  } else {
    const double h = *rescue->innerGap;
    const double j = rescue->outerGap;
    // With a full rescue the wanted gaps replace the usual preferences. Hitting both gaps also
    // fixes the spacing, so an exact match earns 42 + 64 + 88 = 194.
    if (i == h)
      cost -= 42;
    else if (!contains(kInnerPrimary, i) && !contains(kInnerSecondary, i))
      cost += 1800;
    else
      cost += 140 + 18 * std::fabs(i - h);
    if (u == j)
      cost -= 64;
    else if (!contains(kOuterPrimary, u) && !contains(kOuterSecondary, u))
      cost += 2000;
    else
      cost += 190 + 24 * std::fabs(u - j);
    cost += s == j - h ? -88 : 160 + 24 * std::fabs(s - (j - h));
  }
  cost += clash(i, 1500, 320) + clash(u, 1320, 260) + clash(s, 1800, 720);
  if (s <= 3) cost += 1200;
  const double soft = limits.softCeiling;
  if (a > soft) cost += 8 * (a - soft) + 12;
  if (o > soft) cost += 10 * (o - soft) + 18;
  // Adds to the soft ceiling charge: outer pitch 102 with a soft ceiling of 96 costs 78 + 20 = 98.
  if (o > 100) cost += 10 * (o - 100);
  // Both voices on one pitch class thin the harmony; one or two octaves apart is tolerated for 18,
  // a wider doubling costs 220.
  if (pc(a) == pc(o)) cost += (s == 12 || s == 24) ? 18 : 220;
  const bool a_in = contains(chord_pcs, pc(a));
  const bool o_in = contains(chord_pcs, pc(o));
  if (!chord_pcs.empty()) {
    if (!a_in) cost += 16;
    if (!o_in) cost += 18;
    if (a_in && o_in) cost -= 14;
  }
  if (form1) {
    // The large bonus needs both exact gaps and both notes in a known chord. Short of that, the
    // ordinary outer gaps 8 and 9 become dearer, so they do not win over the rescue by habit.
    if (i == *rescue->innerGap && u == rescue->outerGap && !chord_pcs.empty() && a_in && o_in) {
      cost -= 120;
    } else {
      if (u == 8 || u == 9) cost += 140;
      if (u == rescue->outerGap) cost -= 24;
    }
  }
  return cost;
}

void apply_simple_harmony_6ths_2v_above_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                           std::size_t /*voice_count*/,
                                                           const SimpleHarmony6ths2vAboveArgs& args) {
  if (args.melodyNotes.empty() || voices.size() < 2) return;
  // Notes are paired by index, so only the positions both voices have are handled; the tail of a
  // longer voice stays as it is.
  const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
  if (n == 0) return;
  const interval_pass_support::ChordTimesScope chord_times(args.chordStates);
  SixthsAboveLimits limits;
  limits.floor = args.harmonyMinPitchUpper;
  limits.softCeiling = args.maxPitch;
  limits.scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  std::vector<Position> pos(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The first voice's start time stands for both voices when the melody and chord are looked up.
    pos[i].start = voices[0].notes[i].start;
    pos[i].melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i, pos[i].start);
    pos[i].chordPcs = sixths_pair_above_chord_pcs_at(args, i, pos[i].start);
    // Must follow the two lines above, since the rescue depends on this position's chord and
    // melody.
    pos[i].rescue = rescue_of(args, pos[i].chordPcs, pos[i].melody);
  }
  // The order counts: the second stage compares against the voices the first has written, and
  // still runs when the first writes nothing.
  run_pair_search(voices, pos, limits);
  run_compact_sequence(voices, pos, limits);
}

// The margin keeps small gains from rewriting the voices. A present cost of 100 gives way to 64
// but not to 65.
bool adopts_search(double present, double best) { return present - best >= 36; }

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_above
