/*
 * Repairs one voice above and one voice below a melody by changing note pitches in place. The
 * entry function picks the two voices, resolves melody and chord for each position into a shared
 * Pass, then runs six steps in a fixed order, each reading the pitches the previous one left. Most
 * steps build pitch lists, price the pairs against the pair now standing and write back a winner.
 * The sequence step instead chooses along the whole line, the forced repair ranks by distances,
 * and the last step merely swaps crossed pitches.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_both_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "families/basic_triads/output_adapter_basic_triads_pair_sophistication.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_both_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using Pair = std::pair<double, double>;  // (above, below)

constexpr double kInf = std::numeric_limits<double>::infinity();
// These steps also seed both voices' lists around the previous pair in sequence_step. Their order
// matters, since ranked keeps list order among equal costs.
constexpr double kAboveSteps[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
constexpr double kBelowSteps[] = {-12, -10, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};
constexpr double kAboveGaps[] = {3, 4, 5, 7, 9};
constexpr double kBelowGaps[] = {5, 7, 8, 9, 12};

double cls(double d) { return jsmath::js_rem12(std::fabs(d)); }
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
bool mild(double c) { return c == 2 || c == 10; }
bool rubbing(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }

// A NaN distance returns infinity, because std::min keeps its first argument when the comparison
// is false. An empty list does the same.
double gap_error(std::span<const double> gaps, double e) {
  double best = kInf;
  for (const double g : gaps) best = std::min(best, std::fabs(e - g));
  return best;
}

// Places the class in the octave containing r and in two on either side: class 7 around 60 gives
// 43, 55, 67, 79 and 91.
void add_placements(std::vector<double>& list, double q, double r) {
  const double o = std::floor(r / 12);
  const double p = pitch_class(q);
  for (double k = -2; k <= 2; ++k) add_unique(list, (o + k) * 12 + p);
}

// Chord tones get no exception here: a chord tone outside the scale is refused. Without a scale
// every pitch passes.
bool in_scale(const BothContext& ctx, double p) {
  return !ctx.scalePitchClasses || contains(*ctx.scalePitchClasses, pitch_class(p));
}

// The pitches kept in list order, stably sorted by cost (NaN last) and cut to 14.
template <class Cost>
std::vector<double> ranked(const std::vector<double>& kept, Cost cost) {
  std::vector<std::pair<double, double>> keyed;
  for (const double p : kept) keyed.emplace_back(cost(p), p);
  // NaN costs are ordered explicitly because a plain less-than on them would break the strict
  // ordering that stable_sort requires.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
    if (std::isnan(x.first)) return false;
    return std::isnan(y.first) || x.first < y.first;
  });
  std::vector<double> out;
  for (std::size_t k = 0; k < keyed.size() && k < 14; ++k) out.push_back(keyed[k].second);
  return out;
}

// Within 8 semitones this catches the semitone and the tritone; a major seventh or a minor ninth
// lies too far away to count.
bool melody_contact_harsh(double v, double m) { return std::fabs(v - m) <= 8 && harsh(cls(v - m)); }

// Candidate numbers arrive as doubles. NaN and negatives become 0, and values too large to convert
// are pinned so that the bounds check catches them.
const Pair& pair_of(const BothPairState& s, double c) {
  std::size_t j = 0;
  if (c >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    j = std::numeric_limits<std::size_t>::max();
  } else if (c > 0) {
    j = static_cast<std::size_t>(c);
  }
  if (j >= s.pairs.size()) tsr::panic("basic triads both sides: candidate index outside the pair list");
  return s.pairs[j];
}

// Moves up to 6 are free while they stay within 7 of the melody's own motion mm, which they then
// do. A move of 9 over a still melody costs 140 + 56 = 196 plus 18 * 2 = 36. An octave starts at
// 860, more than the 690 of a 13.
double leap_cost(double d, double mm) {
  double c = 0;
  if (d >= 12) {
    c += 540 + 150 * (d - 12);
    if (d == 12) c += 320;
  } else if (d >= 9) {
    c += 140 + 56 * (d - 8);
  } else if (d >= 7) {
    c += 18 * (d - 6);
  }
  if (d >= 12 && mm <= 5) c += 170;
  if (d > 7 + mm) c += 18 * (d - 7 - mm);
  return c;
}

// One pass call: context, voices and the per-position facts.
struct Pass {
  const BasicTriads2vBothCleanupArgs& args;
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices;
  BothContext ctx;
  std::size_t n = 0;
  std::vector<double> melody;
  std::vector<BothChord> chords;

  // Both accessors return references into the notes, so a write is seen by the next step at once.
  // k must stay below n, the length of the shorter voice.
  double& a(std::size_t k) { return voices[ctx.aboveVoice].notes[k].pitch; }
  double& b(std::size_t k) { return voices[ctx.belowVoice].notes[k].pitch; }
  double cost(Pair pair, Pair current, std::size_t k) const {
    return both_pair_cost(ctx, pair, current, melody[k], chords[k]);
  }
};

void write(Pass& pass, std::size_t k, Pair p) {
  pass.a(k) = p.first;
  pass.b(k) = p.second;
}

// Re-chooses a faulty pair when it saves enough, escaping a harsh above voice under a top melody.
void local_repair(Pass& pass) {
  // Neighbouring positions are not consulted here; continuity is left to sequence_step.
  for (std::size_t k = 0; k < pass.n; ++k) {
    const BothChord& chord = pass.chords[k];
    if (chord.pcs.empty()) continue;
    const double m = pass.melody[k];
    const double a = pass.a(k);
    const double b = pass.b(k);
    const double cap = both_compact_cap(pass.ctx, m);
    const double g = std::fabs(a - b);
    // One fault is enough to open the search, and a pair without any is left alone even if a
    // cheaper one exists. Between the voices a tritone counts up to a gap of 8, a semitone or
    // major seventh in any octave.
    const bool faulty = m - b < 5 || a - m < 3 || a <= m || b >= m || a > cap ||
                        (std::fabs(a - m) <= 12 && harsh(cls(a - m))) || (std::fabs(m - b) <= 12 && harsh(cls(m - b))) ||
                        cls(g) == 1 || cls(g) == 11 || (g <= 8 && cls(g) == 6) ||
                        !contains(chord.pcs, pitch_class(a)) || !contains(chord.pcs, pitch_class(b)) ||
                        !in_scale(pass.ctx, a) || !in_scale(pass.ctx, b);
    if (!faulty) continue;
    const auto CA = both_voice_candidates(pass.ctx, true, a, m, chord);
    const auto CB = both_voice_candidates(pass.ctx, false, b, m, chord);
    const Pair current{a, b};
    // The standing pair serves as motion reference for itself and its rivals, so c0 contains no
    // motion charge.
    const double c0 = pass.cost(current, current, k);
    Pair best = current;
    double best_cost = c0;
    for (const double ca : CA) {
      // The candidate list can fall back to the current pitch even when that lies on the wrong
      // side of the melody, so the side is tested again.
      if (!(ca > m)) continue;
      for (const double cb : CB) {
        if (!(cb < m && cb < ca)) continue;
        const double c = pass.cost({ca, cb}, current, k);
        // The small margin lets the earlier pair win near-ties, so rounding noise does not move a
        // voice.
        if (c + 1e-6 < best_cost) {
          best = {ca, cb};
          best_cost = c;
        }
      }
    }
    Pair result = best;
    double result_cost = best_cost;
    bool by_stage = false;
    // Near the top of the register the best place above the melody may still clash. The
    // alternatives lie below the melody, so the above voice may cross it here. Pairs are compared
    // by harshness first, because by cost alone the heavy crossing charges would usually decide.
    if (m >= cap - 2 && melody_contact_harsh(best.first, m)) {
      Pair stage = best;
      double stage_cost = best_cost;
      HarshnessKey key = harshness_key(best, m, best_cost);
      for (const double alt : both_upper_alternatives(pass.ctx, a, m, chord)) {
        for (const double cb : CB) {
          if (!(cb < m && cb < alt)) continue;
          const double c = pass.cost({alt, cb}, current, k);
          if (!std::isfinite(c)) continue;
          const HarshnessKey kk = harshness_key({alt, cb}, m, c);
          if (harshness_key_is_better(kk, key)) {
            key = kk;
            stage = {alt, cb};
            stage_cost = c;
          }
        }
      }
      if (stage != best) {
        result = stage;
        result_cost = stage_cost;
        by_stage = true;
      }
    }
    // A win by cost must save at least 10: going from 500 to 490 is taken, to 492 is not. A pair
    // from the high stage skips that test, since its cost may even be higher.
    if (result != current && local_pair_accepts(c0, result_cost, by_stage)) write(pass, k, result);
  }
}

// Re-chooses the whole line of pairs when that saves at least 14.
void sequence_step(Pass& pass) {
  std::vector<BothPairState> states;
  std::vector<std::size_t> positions;
  // Positions without a chord get no state, so positions maps each state back to its note, and one
  // transition may span skipped notes.
  for (std::size_t k = 0; k < pass.n; ++k) {
    const BothChord& chord = pass.chords[k];
    if (chord.pcs.empty()) continue;
    const double m = pass.melody[k];
    const double a = pass.a(k);
    const double b = pass.b(k);
    auto CA = both_voice_candidates(pass.ctx, true, a, m, chord);
    auto CB = both_voice_candidates(pass.ctx, false, b, m, chord);
    if (!states.empty()) {
      // Pitches around the previous state's pair join the lists so that the line can hold or move
      // by small steps. That pair is the one now in the voices, not the optimizer's later choice.
      const Pair prev = states.back().current;
      add_unique(CA, prev.first);
      for (const double s : kAboveSteps) add_unique(CA, prev.first + s);
      add_unique(CB, prev.second);
      for (const double s : kAboveSteps) add_unique(CB, prev.second + s);
    }
    std::vector<double> fa;
    for (const double x : CA) {
      // The added neighbours have not been through the candidate filter, so side, range and scale
      // are checked here. The limit is the plain ceiling; going over the compact cap is priced by
      // both_pair_cost instead.
      if (x > m && pass.ctx.harmonyMinPitchUpper <= x && x <= pass.ctx.aboveCeiling && in_scale(pass.ctx, x))
        fa.push_back(x);
    }
    std::vector<double> fb;
    for (const double x : CB) {
      if (x < m && both_below_floor(pass.ctx, m) <= x && x <= pass.ctx.belowCeiling && in_scale(pass.ctx, x))
        fb.push_back(x);
    }
    if (fa.empty()) fa.push_back(a);
    if (fb.empty()) fb.push_back(b);
    const Pair current{a, b};
    std::vector<Pair> pairs;
    std::vector<double> costs;
    const double c0 = pass.cost(current, current, k);
    // The current pair enters first and unfiltered, so staying put is among the choices as long as
    // its cost is finite and it survives the cut to 24.
    if (std::isfinite(c0)) {
      pairs.push_back(current);
      costs.push_back(c0);
    }
    for (const double ca : fa) {
      if (!(ca > m)) continue;
      for (const double cb : fb) {
        if (!(cb < ca && cb < m)) continue;
        if (std::find(pairs.begin(), pairs.end(), Pair{ca, cb}) != pairs.end()) continue;
        const double c = pass.cost({ca, cb}, current, k);
        if (!std::isfinite(c)) continue;
        pairs.push_back({ca, cb});
        costs.push_back(c);
      }
    }
    if (pairs.empty()) continue;
    std::vector<std::size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto motion = [&](std::size_t i) { return std::fabs(pairs[i].first - a) + std::fabs(pairs[i].second - b); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      // Costs within 1e-6 count as equal, and then the pair with less total movement goes first.
      if (std::fabs(costs[x] - costs[y]) > 1e-6) return costs[x] < costs[y];
      return motion(x) < motion(y);
    });
    BothPairState s;
    s.chord = chord;
    s.melody = m;
    s.current = current;
    for (std::size_t i = 0; i < order.size() && i < 24; ++i) s.pairs.push_back(pairs[order[i]]);
    states.push_back(std::move(s));
    positions.push_back(k);
  }
  // A single state has no transition to weigh, and local_repair has already looked at that
  // position.
  if (states.size() < 2) return;
  std::vector<std::vector<double>> candidates;
  std::vector<double> current;
  for (const auto& s : states) {
    std::vector<double> indices(s.pairs.size());
    std::iota(indices.begin(), indices.end(), 0.0);
    candidates.push_back(std::move(indices));
    const auto it = std::find(s.pairs.begin(), s.pairs.end(), s.current);
    // If the current pair was cut from the list, index 0, the cheapest pair, stands in for it.
    current.push_back(it == s.pairs.end() ? 0.0 : static_cast<double>(it - s.pairs.begin()));
  }
  const std::span<const BothPairState> view(states);
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      candidates, current, [&](std::size_t k, double c) { return both_pair_node_cost(pass.ctx, view, k, c); },
      [&](std::size_t j, std::size_t k, double c1, double c2) { return both_pair_transition_cost(view, j, k, c1, c2); });
  if (!result.bestPath || !sequence_path_accepts(result.improvement)) return;
  // states and positions were filled together, so index j names the same place in both, and the
  // path's doubles are turned back into list indices.
  for (std::size_t j = 0; j < states.size(); ++j)
    write(pass, positions[j], states[j].pairs[static_cast<std::size_t>((*result.bestPath)[j])]);
}

// Moves a harsh above voice under a melody at the top of the register.
void high_melody_escape(Pass& pass) {
  for (std::size_t k = 0; k < pass.n; ++k) {
    const BothChord& chord = pass.chords[k];
    if (chord.pcs.empty()) continue;
    const double m = pass.melody[k];
    const double a = pass.a(k);
    const double b = pass.b(k);
    // Applies when the melody is within 2 of the ceiling or higher and the above voice still
    // clashes from over it. The plain ceiling is used here, where local_repair uses the compact
    // cap.
    if (m < pass.ctx.aboveCeiling - 2 || a <= m || !melody_contact_harsh(a, m)) continue;
    const Pair current{a, b};
    const HarshnessKey k0 = harshness_key(current, m, pass.cost(current, current, k));
    double best = a;
    HarshnessKey best_key = k0;
    for (const double alt : both_upper_alternatives(pass.ctx, a, m, chord)) {
      // The below voice stays where it is, so the new pitch must fit strictly between it and the
      // melody.
      if (!(b < alt && alt < m)) continue;
      const double c = pass.cost({alt, b}, current, k);
      if (!std::isfinite(c)) continue;
      const HarshnessKey kk = harshness_key({alt, b}, m, c);
      // Fewer clashes outrank crossing and cost. Moving from 1 above the melody to 4 below it
      // removes one harsh contact and wins despite the crossing, provided the new pitch does not
      // clash with the below voice.
      if (harshness_key_is_better(kk, best_key)) {
        best = alt;
        best_key = kk;
      }
    }
    if (best != a && harshness_key_is_better(best_key, k0)) pass.a(k) = best;
  }
}

bool third_blocked(double m, const BothChord& chord) {
  return chord.pcs.size() >= 3 && !contains(chord.pcs, pitch_class(m)) &&
         chordal_melody_blockers::is_chordal_melody_blocked_pc(chord.pcs, true, m, chord.pcs[1], chord.pcs[1]);
}

// The class is compared as given, so chord classes must already be in the form pitch_class
// returns.
bool holds(double pc, double a, double b) { return pitch_class(a) == pc || pitch_class(b) == pc; }

bool covers_root_and_fifth(const BothChord& chord, double a, double b) {
  return chord.root && chord.fifth && holds(*chord.root, a, b) && holds(*chord.fifth, a, b);
}

// Adds the placements of root and then fifth around each register.
void add_root_and_fifth(std::vector<double>& list, const BothChord& chord, std::initializer_list<double> registers) {
  for (const double r : registers) {
    if (chord.root) add_placements(list, *chord.root, r);
    if (chord.fifth) add_placements(list, *chord.fifth, r);
  }
}

// Under a non-chord melody note, frees a crowded below voice or a blocked third.
void non_chord_melody_repair(Pass& pass) {
  for (std::size_t k = 0; k < pass.n; ++k) {
    const BothChord& chord = pass.chords[k];
    if (chord.pcs.empty()) continue;
    const double m = pass.melody[k];
    if (contains(chord.pcs, pitch_class(m))) continue;
    const double a = pass.a(k);
    const double b = pass.b(k);
    const bool blocked = third_blocked(m, chord);
    const bool held = chord.pcs.size() >= 3 && holds(chord.pcs[1], a, b);
    // Two triggers: the below voice is at most 2 under the melody, or even over it, which makes m
    // - b negative; or the pair sounds a third that the melody blocks.
    if (!(m - b <= 2 || (held && blocked))) continue;
    const bool F = held && blocked;
    auto CA = both_voice_candidates(pass.ctx, true, a, m, chord);
    add_root_and_fifth(CA, chord, {m + 3, m + 4, m + 5, m + 7, m + 9, a});
    auto CB = both_voice_candidates(pass.ctx, false, b, m, chord);
    add_root_and_fifth(CB, chord, {m - 5, m - 7, m - 9, m - 12, m - 14, b});
    const Pair current{a, b};
    Pair best = current;
    double best_cost = pass.cost(current, current, k);
    for (const double ca : CA) {
      if (!(ca > m)) continue;
      for (const double cb : CB) {
        if (!(cb < m && cb < ca)) continue;
        const double e = ca - m;
        const double f = m - cb;
        const double g = ca - cb;
        // These are vetoes, whatever the price. Against the melody a semitone or tritone counts
        // within 8; between the voices a semitone or major seventh counts in any octave.
        if (f <= 4 || e <= 2 || (e <= 8 && harsh(cls(e))) || (f <= 8 && harsh(cls(f))) || cls(g) == 1 ||
            cls(g) == 11 || (g <= 8 && cls(g) == 6))
          continue;
        if (blocked && (pitch_class(ca) == chord.pcs[1] || pitch_class(cb) == chord.pcs[1])) continue;
        double c = pass.cost({ca, cb}, current, k);
        // Shifts the shared price toward this repair's aim. A below voice on the root 9 under the
        // melody gets 40 and 80 off, while one 5 under pays 220 + 120 * 2 = 460 extra.
        if (f < 7) c += 220 + 120 * (7 - f);
        if (7 <= f && f <= 12) c -= 40;
        if (chord.root && pitch_class(cb) == *chord.root) {
          c -= 80;
        } else if (chord.fifth && pitch_class(cb) == *chord.fifth) {
          c -= 30;
        }
        if (F && covers_root_and_fifth(chord, ca, cb)) c -= 120;
        // best_cost starts as the plain price of the standing pair, without these shifts, so
        // discounts help a rival to replace it.
        if (best_cost - c > 1e-6) {
          best = {ca, cb};
          best_cost = c;
        }
      }
    }
    if (best != current) write(pass, k, best);
  }
}

// Under a non-chord melody note crowding the below voice, sets root and fifth at fixed distances.
void forced_root_and_fifth_repair(Pass& pass) {
  for (std::size_t k = 0; k < pass.n; ++k) {
    const BothChord& chord = pass.chords[k];
    if (chord.pcs.size() < 3 || !chord.root || !chord.fifth) continue;
    const double m = pass.melody[k];
    const double a = pass.a(k);
    const double b = pass.b(k);
    // Catches positions where the previous repair found no pair and the below voice still crowds
    // the melody.
    if (contains(chord.pcs, pitch_class(m)) || !(m - b <= 2)) continue;
    std::vector<double> CA{a};
    add_root_and_fifth(CA, chord, {m + 3, m + 4, m + 5, m + 7, a});
    std::vector<double> CB{b};
    add_root_and_fifth(CB, chord, {m - 7, m - 8, m - 9, m - 12, b});
    const double cap = both_compact_cap(pass.ctx, m);
    const double floor = both_below_floor(pass.ctx, m);
    // The starting key stands for no pair found; ordinary distances beat the 99 in its first
    // place.
    std::array<double, 5> best_key{99, 99, 99, 1, kInf};
    Pair best{a, b};
    for (const double ca : CA) {
      if (!(ca > m && contains(chord.pcs, pitch_class(ca)) && in_scale(pass.ctx, ca) &&
            ca >= pass.ctx.harmonyMinPitchUpper && ca <= cap))
        continue;
      for (const double cb : CB) {
        if (!(cb < m && cb < ca && contains(chord.pcs, pitch_class(cb)) && in_scale(pass.ctx, cb) && cb >= floor &&
              cb <= pass.ctx.belowCeiling))
          continue;
        const double e = ca - m;
        const double f = m - cb;
        const double g = ca - cb;
        if (e < 3 || f < 7 || (e <= 8 && harsh(cls(e))) || (f <= 12 && harsh(cls(f))) || cls(g) == 1 ||
            cls(g) == 11 || (g <= 8 && cls(g) == 6))
          continue;
        const double rank = pitch_class(cb) == *chord.root ? 0 : (pitch_class(cb) == *chord.fifth ? 1 : 2);
        // Keys are compared place by place, so motion matters last. For melody 62 over classes 0,
        // 4, 7, a fifth at 55 lies 7 below and scores 2, a root at 48 lies 14 below and scores 5.
        // If range and scale allow both, the fifth wins before rank is looked at.
        const std::array<double, 5> key{std::fabs(f - 9), std::fabs(e - 3), std::fabs(g - 12), rank,
                                        std::fabs(ca - a) + std::fabs(cb - b)};
        bool better = false;
        for (std::size_t i = 0; i < key.size(); ++i) {
          if (std::fabs(key[i] - best_key[i]) > 1e-6) {
            better = key[i] < best_key[i];
            break;
          }
        }
        if (better) {
          best_key = key;
          best = {ca, cb};
        }
      }
    }
    // No cost is compared, so a pair that passes the vetoes replaces the crowded one. It cannot
    // equal the old pair, whose below voice was at most 2 under the melody where 7 is now
    // required.
    if (best != Pair{a, b}) write(pass, k, best);
  }
}

// Gives the higher pitch back to the above voice where both ended under the melody crossed.
void uncrossing(Pass& pass) {
  for (std::size_t k = 0; k < pass.n; ++k) {
    const double m = pass.melody[k];
    const double a = pass.a(k);
    const double b = pass.b(k);
    // Swapping keeps the sounding pitches and changes just who holds them. No chord is needed, so
    // this also reaches positions the other steps skip. Voices crossed on other sides of the
    // melody are left alone.
    if (a <= b && a < m && b < m) write(pass, k, {b, a});
  }
}

}  // namespace

// Band edges are inclusive: melody 48 gives 33, melody 49 gives 34. Above 55 the context's bass
// limit applies.
double both_below_floor(const BothContext& ctx, double m) {
  if (m <= 45) return 31;
  if (m <= 48) return 33;
  if (m <= 52) return 34;
  if (m <= 55) return 35;
  return ctx.harmonyMinPitchBass;
}

// Asks the shared range rules for the above voice's top, with its plain ceiling as the default.
// The melody is an input, so the answer belongs to one position and is asked for again at the
// next.
double both_compact_cap(const BothContext& ctx, double m) {
  output_adapter_range_semantics::BasicTriadsCompactUpperArgs c;
  c.placement = ctx.placement;
  c.voiceCount = 2;
  c.voiceIdx = static_cast<double>(ctx.aboveVoice);
  c.aboveVoiceCount = 1;
  c.canonicalSide = output_adapter_range_semantics::VoiceDir::Above;
  c.melodyPitch = m;
  c.defaultMaxPitch = ctx.aboveCeiling;
  return output_adapter_range_semantics::resolve_basic_triads_compact_upper_support_max_pitch(c);
}

// Ranks one voice's pitch before pairs exist. Above melody 60, with the voice at 64 and classes 0,
// 4, 7, pitch 61 pays 3 for motion, 44 for gap error, 50 for the class, 260 for closeness and 320
// for harshness, 677 in total; 67 pays 3.
double both_voice_candidate_cost(bool above, double p, double x, double m, const BothChord& chord) {
  const double e = above ? p - m : m - p;
  const double k = cls(e);
  double c = std::fabs(p - x) + (above ? 22 : 14) * gap_error(above ? kAboveGaps : kBelowGaps, e);
  const double pc = pitch_class(p);
  if (!contains(chord.pcs, pc)) c += 50;
  if (above ? e < 3 : e < 5) c += above ? 260 : 220;
  if (harsh(k)) c += e <= 12 ? (above ? 320 : 260) : 120;
  if (!above && chord.root && chord.fifth && pc != *chord.root && pc != *chord.fifth) c += 8;
  return c;
}

std::vector<double> both_voice_candidates(const BothContext& ctx, bool above, double x, double m,
                                          const BothChord& chord) {
  std::vector<double> list{x};
  if (above) {
    for (const double s : kAboveSteps) add_unique(list, x + s);
  } else {
    for (const double s : kBelowSteps) add_unique(list, x + s);
  }
  const std::array<double, 5> targets =
      above ? std::array<double, 5>{m + 3, m + 4, m + 5, m + 7, m + 9} : std::array<double, 5>{m - 5, m - 7, m - 8, m - 9, m - 12};
  for (const double t : targets) add_unique(list, t);
  // Chord tones are placed around each target and then around the current pitch, so the list
  // offers both good spacing and small moves.
  for (const double r : targets) {
    for (const double q : chord.pcs) add_placements(list, q, r);
  }
  for (const double q : chord.pcs) add_placements(list, q, x);
  if (!above) {
    for (const auto& tone : {chord.root, chord.fifth}) {
      if (!tone) continue;
      for (const double r : {m - 5, m - 7, m - 9, m - 12, x}) add_placements(list, *tone, r);
    }
  }
  const double floor = above ? ctx.harmonyMinPitchUpper : both_below_floor(ctx, m);
  // The above voice is held to the compact cap here, which can differ from the plain ceiling that
  // sequence_step tests later.
  const double ceiling = above ? both_compact_cap(ctx, m) : ctx.belowCeiling;
  std::vector<double> kept;
  for (const double p : list) {
    if (floor <= p && p <= ceiling && (above ? p > m : p < m) && in_scale(ctx, p)) kept.push_back(p);
  }
  // The current pitch comes back even if it fails the tests itself. Callers therefore get a
  // non-empty list but must check sides again.
  if (kept.empty()) return {x};
  if (kept.size() == 1) return kept;
  return ranked(kept, [&](double p) { return both_voice_candidate_cost(above, p, x, m, chord); });
}

// Ranks places for the above voice under the melody, so the distance is taken as an absolute
// value. A tritone below pays 260, a whole tone 80, and beyond 8 semitones no clash is charged.
double both_upper_alternative_cost(double p, double x, double m, const BothChord& chord) {
  const double d = std::fabs(m - p);
  const double k = cls(d);
  double c = std::fabs(p - x) + 16 * gap_error(kAboveGaps, d);
  if (!contains(chord.pcs, pitch_class(p))) c += 60;
  if (d <= 8) {
    if (harsh(k)) {
      c += 260;
    } else if (mild(k)) {
      c += 80;
    }
  }
  return c;
}

// Offers the above voice places strictly below the melody, the opposite side from
// both_voice_candidates. The current pitch gets no fallback, so the list can be empty and callers
// then keep what they have.
std::vector<double> both_upper_alternatives(const BothContext& ctx, double x, double m, const BothChord& chord) {
  std::vector<double> list{x};
  for (const double s : kAboveSteps) add_unique(list, x + s);
  for (const double d : {3.0, 4.0, 5.0, 7.0, 9.0, 12.0}) add_unique(list, m - d);
  for (const double r : {x, m - 3, m - 4, m - 5, m - 7, m - 9, m - 12}) {
    for (const double q : chord.pcs) add_placements(list, q, r);
  }
  for (const auto& tone : {chord.root, chord.fifth}) {
    if (!tone) continue;
    for (const double r : {m - 5, m - 7, m - 9, x}) add_placements(list, *tone, r);
  }
  std::vector<double> kept;
  for (const double p : list) {
    if (ctx.harmonyMinPitchUpper <= p && p <= ctx.aboveCeiling && p < m && in_scale(ctx, p)) kept.push_back(p);
  }
  if (kept.size() < 2) return kept;
  return ranked(kept, [&](double p) { return both_upper_alternative_cost(p, x, m, chord); });
}

// Sums the above voice's charges, the below voice's and those of the pair. current is the motion
// reference alone and may equal pair.
double both_pair_cost(const BothContext& ctx, Pair pair, Pair current, double m, const BothChord& chord) {
  const auto [A, B] = pair;
  const bool melody_chord = contains(chord.pcs, pitch_class(m));
  const bool blocked = !melody_chord && third_blocked(m, chord);
  const bool held = chord.pcs.size() >= 3 && holds(chord.pcs[1], A, B);
  const bool covers = covers_root_and_fifth(chord, A, B);
  double c = 0;

  const double e = A - m;
  const double ke = cls(e);
  c += 1.25 * std::fabs(A - current.first) + 26 * gap_error(kAboveGaps, e);
  if (A <= m) c += 2400;
  if (A < ctx.harmonyMinPitchUpper) c += 1400;
  if (!in_scale(ctx, A)) c += 1400;
  if (!contains(chord.pcs, pitch_class(A))) c += 240;
  if (e < 3) c += 1800;
  // The charge for reaching too high stops growing at 220: 20 above the melody costs 112, and 28
  // would cost 224 but pays 220.
  if (e > 12) c += std::min(14 * (e - 12), 220.0);
  if (std::fabs(e) <= 12 && harsh(ke)) c += 1500;
  if (std::fabs(e) <= 7 && rubbing(ke)) c += 260;

  const double f = m - B;
  const double kf = cls(f);
  c += 1.25 * std::fabs(B - current.second) + 14 * gap_error(kBelowGaps, f);
  if (m <= B) c += 2400;
  if (B < both_below_floor(ctx, m)) c += 1400;
  if (!in_scale(ctx, B)) c += 1400;
  if (!contains(chord.pcs, pitch_class(B))) c += 240;
  if (f < 5) c += 1200;
  // These charges stack. At melody 54, a below voice 2 under it pays 1200, 4200 and 2100, and 220
  // more for rubbing, so crowding a low melody outweighs nearly everything else.
  if (f <= 2) c += 4200;
  if (f <= 3 && m <= 54) c += 2100;
  if (harsh(kf)) c += f <= 12 ? 900 : (f <= 19 ? 420 : 120);
  if (m <= 54 && f <= 4 && rubbing(kf)) c += 220;
  // The below voice is drawn to the root, then to the fifth, and about twice as strongly under
  // melodies up to 55, where another tone pays 26.
  if (chord.root && pitch_class(B) == *chord.root) {
    c += m <= 55 ? -46 : -24;
  } else if (chord.fifth && pitch_class(B) == *chord.fifth) {
    c += m <= 55 ? -22 : -12;
  } else if (m <= 55) {
    c += 26;
  }
  if (blocked) {
    // Two voices can cover root and fifth and still hold the second class just when that class
    // equals one of them; that pairing pays most under a blocked third.
    if (held && covers) {
      c += 1800;
    } else if (held) {
      c += 720;
    } else if (covers) {
      c -= 110;
    }
  }

  const double g = std::fabs(A - B);
  const double h = cls(g);
  // Charged once however many of the three orders fail, on top of the 2400 a voice pays for being
  // on the wrong side of the melody.
  if (A <= m || A <= B || m <= B) c += 2600;
  const double cap = both_compact_cap(ctx, m);
  if (A > cap) c += 260 + 120 * (A - cap);
  // A semitone or major seventh between the voices costs more when spread wide: a gap of 1 pays
  // 520, a gap of 11 or 13 pays 920.
  if (h == 1 || h == 11) c += g <= 8 ? 520 : 920;
  if (h == 6 && g <= 8) c += 420;
  if (g <= 6 && rubbing(h)) c += 180;
  c += output_adapter_basic_triads_pair_sophistication::pair_stack_sophistication(chord.root, chord.fifth, pair, current,
                                                                                    chord.pcs, m, false);
  if (3 <= e && e <= 9) c -= 22;
  if (5 <= f && f <= 12) c -= 18;
  return c;
}

// Builds a key to be read from left to right: harsh contacts in total, then those of the above
// voice and of the pair, then mild ones, then crossing, and cost last. A cheaper pair with one
// more harsh contact therefore loses.
HarshnessKey harshness_key(Pair pair, double m, double cost) {
  const auto [A, B] = pair;
  const double g = std::fabs(A - B);
  const double harsh_a = melody_contact_harsh(A, m) ? 1 : 0;
  const double harsh_b = melody_contact_harsh(B, m) ? 1 : 0;
  const double harsh_ab = cls(g) == 1 || cls(g) == 11 || (g <= 8 && cls(g) == 6) ? 1 : 0;
  const double mild_a = std::fabs(A - m) <= 8 && mild(cls(A - m)) ? 1 : 0;
  const double mild_b = std::fabs(B - m) <= 8 && mild(cls(B - m)) ? 1 : 0;
  const double mild_ab = g <= 8 && mild(cls(g)) ? 1 : 0;
  const double crossing = A <= m ? 1 : 0;
  return {harsh_a + harsh_b + harsh_ab, harsh_a, harsh_ab, mild_a + mild_b + mild_ab, mild_ab, crossing,
          220 * crossing + cost};
}

// The first place that differs by more than 1e-6 decides. Equal keys return false, so the pair
// found earlier stays.
bool harshness_key_is_better(const HarshnessKey& x, const HarshnessKey& y) {
  for (std::size_t i = 0; i < 6; ++i) {
    if (y[i] > x[i] + 1e-6) return true;
    if (x[i] > y[i] + 1e-6) return false;
  }
  return y[6] > x[6] + 1e-6;
}

double both_pair_node_cost(const BothContext& ctx, std::span<const BothPairState> states, std::size_t k, double c) {
  if (k >= states.size()) tsr::panic("basic triads both sides: state index outside the sequence");
  const auto& s = states[k];
  // The state's own pair is the reference, so keeping it pays no motion charge.
  return both_pair_cost(ctx, pair_of(s, c), s.current, s.melody, s.chord);
}

double both_pair_transition_cost(std::span<const BothPairState> states, std::size_t j, std::size_t k, double c1,
                                 double c2) {
  if (j >= states.size() || k >= states.size()) tsr::panic("basic triads both sides: state index outside the sequence");
  const auto [Pa, Pb] = pair_of(states[j], c1);
  const auto [Ca, Cb] = pair_of(states[k], c2);
  const double Pm = states[j].melody;
  const double Cm = states[k].melody;
  const double mm = std::fabs(Cm - Pm);
  const double da = std::fabs(Ca - Pa);
  const double db = std::fabs(Cb - Pb);
  double c = leap_cost(da, mm) + leap_cost(db, mm);
  const int leaps = (da >= 12 ? 1 : 0) + (db >= 12 ? 1 : 0);
  // Two leaps of an octave or more in the same step pay 430 instead of 110, on top of what
  // leap_cost took for each voice.
  if (leaps == 1) c += 110;
  if (leaps == 2) c += 430;
  if ((da == 12 && db >= 8) || (da >= 8 && db == 12)) c += 190;
  // Measures the change in distance to the melody, so a voice that follows the melody in parallel
  // pays nothing here. A change of 9 costs the above voice 85 + 24 = 109.
  const double Ia = std::fabs((Ca - Cm) - (Pa - Pm));
  const double Ib = std::fabs((Cm - Cb) - (Pm - Pb));
  if (Ia >= 8) c += 85 + 12 * (Ia - 7);
  if (Ib >= 8) c += 65 + 10 * (Ib - 7);
  if (Ia >= 8 && Ib >= 8) c += 120;
  const double G = std::fabs((Ca - Cb) - (Pa - Pb));
  if (G >= 10) c += 80 + 10 * (G - 9);
  // The rewards add up: when both voices move at most 2 the step earns 20, and a transition cannot
  // cost less than -20.
  if (da <= 2) c -= 6;
  if (db <= 2) c -= 6;
  if (da <= 3 && db <= 3) c -= 8;
  return c;
}

bool local_pair_accepts(double current_cost, double best_cost, bool chosen_by_high_stage) {
  return chosen_by_high_stage || current_cost - best_cost >= 10;
}

bool sequence_path_accepts(double improvement) { return improvement >= 14; }

// Re-pitches the voice above and the voice below the melody as clean triad tones around it.
void run_output_adapter_basic_triads_2v_both_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                          std::size_t voice_count,
                                                          const BasicTriads2vBothCleanupArgs& args) {
  // An unset preset or placement also fails these comparisons, so the later dereference of
  // placement always finds a value.
  if (args.preset != "basic-triads" || args.placement != "both" || voice_count != 2 || voices.size() < 2) return;
  if (args.melodyNotes.empty() || args.chordStates.empty()) return;
  std::optional<std::size_t> above;
  std::optional<std::size_t> below;
  // The callback decides the sides, so the two voices may come in either order. If both fall on
  // one side, the pass returns with the voices unchanged.
  for (std::size_t v = 0; v < 2; ++v) {
    const bool is_below = args.voiceSideCallback(v);
    if (!is_below && !above) above = v;
    if (is_below && !below) below = v;
  }
  if (!above || !below) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(std::min(voices[0].notes.size(), voices[1].notes.size()), 18500)) return;

  Pass pass{args, voices, {}, 0, {}, {}};
  pass.ctx.aboveVoice = *above;
  pass.ctx.belowVoice = *below;
  pass.ctx.placement = std::string(*args.placement);
  pass.ctx.harmonyMinPitchBass = args.harmonyMinPitchBass;
  pass.ctx.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  pass.ctx.aboveCeiling = args.voiceCeilingCallback(*above, "above");
  pass.ctx.belowCeiling = args.voiceCeilingCallback(*below, "below");
  // An empty scale is treated like none. Stored as an empty list, it would make in_scale refuse
  // every pitch. Classes are reduced first because in_scale compares them with reduced pitches.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double pc : *args.scalePitchClasses) add_unique(set, pitch_class(pc));
    pass.ctx.scalePitchClasses = std::move(set);
  }
  const auto& above_notes = voices[*above].notes;
  pass.n = std::min(above_notes.size(), voices[*below].notes.size());
  if (pass.n == 0) return;
  const bool aligned = output_adapter_note_lookup::index_aligned(above_notes, args.melodyNotes);
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                         args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  for (std::size_t k = 0; k < pass.n; ++k) {
    // Time is read from the above voice's notes and also fixes the melody and chord for the below
    // voice, so note k of both voices is taken to belong together.
    const double t = args.noteStart(above_notes[k]);
    pass.melody.push_back(output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, aligned, k, t));
    const auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, t,
                                                                                        args.tonic.value_or(0));
    pass.chords.push_back({info.pcs, info.rootPc, info.fifthPc});
  }

  // The order matters: local faults go first so that the sequence step starts from better pairs,
  // the special repairs then treat what the line still leaves, and uncrossing comes last because
  // the steps before it can leave the voices swapped.
  local_repair(pass);
  sequence_step(pass);
  high_melody_escape(pass);
  non_chord_melody_repair(pass);
  forced_root_and_fifth_repair(pass);
  uncrossing(pass);
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_both_cleanup
