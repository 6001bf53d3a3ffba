/*
 * Prices and filters pairs of pitches for two voices under a melody; voice 0 is the upper one. A
 * voice's pitches are gathered, limited by floor, ceiling and scale, sorted by a rough key and cut
 * short. Pairs are then priced in full by BelowPairCosts, which splits the price into parts that
 * belong to one voice and parts that need both. The node and transition callbacks receive
 * candidates as indices held in doubles and turn them back into pairs first. Penalties simply add
 * up, so the large ones act almost as bans and the small ones settle close calls.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_below_toolkit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "families/basic_triads/output_adapter_basic_triads_pair_sophistication.hpp"
#include "request/work_count.hpp"
#include "tessiro/panic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_below_toolkit {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

// Whole octaves are removed but the interval is not folded at the tritone: 13 gives 1, while a
// major seventh stays 11. That is why the tests below name both 1 and 11, or 2 and 10.
double ic(double d) { return jsmath::js_rem12(std::fabs(d)); }
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
bool rubbing(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }

// Smallest |d - g| over the gaps; a NaN running minimum takes the next value.
double min_gap_distance(std::span<const double> gaps, double d) {
  // With no gaps the loop would leave best at NaN, and the NaN would spread into every cost built
  // on it.
  if (gaps.empty()) tsr::panic("basic triads below: empty gap list");
  double best = std::numeric_limits<double>::quiet_NaN();
  for (double g : gaps) {
    const double v = std::fabs(d - g);
    if (std::isnan(best) || v < best) best = v;
  }
  return best;
}

std::span<const double> voice_gaps(const ChordBedBelowPairSpreadProfile& p, std::size_t v) {
  return v == 0 ? std::span<const double>(p.firstGaps) : std::span<const double>(p.secondGaps);
}

// A chord tone passes even when the scale lacks it, so class 8 is accepted under a chord that
// holds 8. Without a scale there is no limit.
bool allowed_by_scale(const BelowContext& ctx, double x, std::span<const double> pcs) {
  if (!ctx.scalePitchClasses) return true;
  const double c = pitch_class(x);
  return contains(*ctx.scalePitchClasses, c) || contains(pcs, c);
}

// Negative and NaN values fail both tests and become index 0. Huge values are pinned before the
// cast, because converting a double that does not fit is undefined, and the bounds check then
// stops on them. The returned reference points into the state's list.
const std::pair<double, double>& pair_of(const BelowSeqState& s, double x) {
  std::size_t j = 0;
  if (x >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    j = std::numeric_limits<std::size_t>::max();
  } else if (x > 0) {
    j = static_cast<std::size_t>(x);
  }
  if (j >= s.pairs.size()) tsr::panic("basic triads below: candidate index outside the pair list");
  return s.pairs[j];
}

}  // namespace

ChordBedBelowPairSpreadProfile default_below_pair_profile() {
  return {{3, 4, 5, 7}, {7, 8, 9, 10, 12}, {5, 7, 8, 9, 12}, 12, 18, 10};
}

// The floors climb with the melody in bands with inclusive upper edges: melody 46 gives 35 and 31,
// melody 47 gives 36 and 33. Above 55 the context's own limits take over.
double below_band_floor(const BelowContext& ctx, std::size_t v, double m) {
  const bool upper = v == 0;
  if (m <= 42) return upper ? 33 : 29;
  if (m <= 46) return upper ? 35 : 31;
  if (m <= 50) return upper ? 36 : 33;
  if (m <= 55) return upper ? 38 : 35;
  return upper ? ctx.harmonyMinPitchUpper : ctx.harmonyMinPitchBass;
}

// The octaves centre on the one that contains r, not on the pitch nearest to r: class 4 around 64
// gives 40, 52, 64, 76 and 88.
std::array<double, 5> octave_placements(double c, double r) {
  const double b = std::floor(r / 12);
  const double p = pitch_class(c);
  return {(b - 2) * 12 + p, (b - 1) * 12 + p, b * 12 + p, (b + 1) * 12 + p, (b + 2) * 12 + p};
}

// A cheap ranking of one voice before any pair exists. With the default gaps and classes 0, 4, 7,
// an upper voice at 67 weighing 71 under melody 72 pays 50 for the class, 40 for lying 2 off the
// nearest gap, 4 for motion and 260 for closeness, 354 in total. Staying on 67 costs 0.
double below_candidate_sort_key(std::size_t v, double x, double c0, double m, const BelowChordTones& tones,
                                const ChordBedBelowPairSpreadProfile& profile) {
  const bool upper = v == 0;
  const double a = m - x;
  const double c = pitch_class(x);
  double chord = 0;
  if (!contains(tones.pcs, c)) {
    chord = 50;
  } else if (!upper && tones.root && tones.fifth && c != *tones.root && c != *tones.fifth) {
    chord = 6;
  }
  const double gap = (upper ? 20 : 12) * min_gap_distance(voice_gaps(profile, v), a);
  const double motion = std::fabs(x - c0);
  double closeness = 0;
  if (upper && a < 3) closeness = 260;
  if (!upper && a < 7) closeness = 180;
  double harshness = 0;
  // The upper voice's harshness against the melody is not ranked here; voice() charges it once
  // pairs are priced. A lower pitch 11 under the melody pays 320, one 13 under pays 180.
  if (!upper && harsh(ic(a))) harshness = a <= 12 ? 320 : 180;
  return harshness + chord + motion + gap + closeness;
}

std::vector<double> below_voice_candidates(std::size_t v, double c0, double m, const BelowChordTones& tones,
                                           const BelowContext& ctx) {
  const bool upper = v == 0;
  const double floor = below_band_floor(ctx, v, m);
  const double ceiling = ctx.voiceCeilings[upper ? 0 : 1];
  const auto gaps = voice_gaps(ctx.profile, v);
  pitch_arithmetic::UniqueList raw;
  raw.add(c0);
  for (double o : kBelowCandidateOffsets) raw.add(c0 + o);
  for (double g : gaps) {
    raw.add(m - g);
    raw.add(m - g - 12);
  }
  // The chord's classes placed in the five octaves around m - g for each gap
  // and around c0, as octave_placements places them.
  std::vector<double> anchors;
  anchors.reserve(gaps.size() + 1);
  for (double g : gaps) anchors.push_back(m - g);
  anchors.push_back(c0);
  raw.add_octave_placements(anchors, tones.pcs);
  if (!upper) {
    const double lower_anchors[] = {m - 7, m - 9, m - 12, c0};
    for (const auto& tone : {tones.root, tones.fifth}) {
      if (tone) raw.add_octave_placements(lower_anchors, std::span<const double>(&*tone, 1));
    }
  }
  std::vector<std::pair<double, double>> keyed;
  keyed.reserve(raw.items().size());
  for (double x : raw.items()) {
    // The range test is a negated conjunction, so a NaN pitch, for which the comparisons are
    // false, is dropped.
    if (!(floor <= x && x <= ceiling && x < m)) continue;
    if (!allowed_by_scale(ctx, x, tones.pcs)) continue;
    keyed.emplace_back(below_candidate_sort_key(v, x, c0, m, tones, ctx.profile), x);
  }
  // NaN keys sort last; equal keys keep their order. The list is short, so
  // it is sorted by insertion.
  const auto before = [](const std::pair<double, double>& p, const std::pair<double, double>& q) {
    if (std::isnan(p.first)) return false;
    if (std::isnan(q.first)) return true;
    return p.first < q.first;
  };
  for (std::size_t i = 1; i < keyed.size(); ++i) {
    const auto item = keyed[i];
    std::size_t j = i;
    for (; j > 0 && before(item, keyed[j - 1]); --j) keyed[j] = keyed[j - 1];
    keyed[j] = item;
  }
  std::vector<double> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.second);
  // From melody 65 up, distant pitches go if closer ones exist: with an upper limit of 10, melody
  // 70 keeps pitches from 60 up. If none is close, the wider list stands. This must run before the
  // cut to 16, or distant pitches could take places from near ones.
  if (m >= 65) {
    const double limit = upper ? ctx.profile.thirdCeiling : ctx.profile.secondCeiling;
    std::vector<double> near;
    for (double x : out) {
      if (m - x <= limit) near.push_back(x);
    }
    if (!near.empty()) out = std::move(near);
  }
  if (out.size() > 16) out.resize(16);
  // This fallback may itself break the floor, the ceiling or the scale, so pairs built from it
  // still have to be judged.
  if (out.empty()) out.push_back(c0);
  return out;
}

// The size test has to come first because pcs[1] is read after it. A melody that is a chord tone
// itself never blocks.
bool melody_blocks_third(double m, std::span<const double> pcs) {
  return pcs.size() >= 3 && !contains(pcs, pitch_class(m)) &&
         chordal_melody_blockers::is_chordal_melody_blocked_pc(pcs, true, m, pcs[1], pcs[1]);
}

bool is_sound_below_pair(double u, double l, double m, std::span<const double> pcs, const BelowContext& ctx) {
  if (!(l < u && u < m)) return false;
  if (!(u >= below_band_floor(ctx, 0, m) && l >= below_band_floor(ctx, 1, m))) return false;
  const double g = u - l;
  if (!(g >= 5 && m - u >= 3 && m - l >= 5)) return false;
  if (!allowed_by_scale(ctx, u, pcs) || !allowed_by_scale(ctx, l, pcs)) return false;
  if (!contains(pcs, pitch_class(u)) || !contains(pcs, pitch_class(l))) return false;
  const double c = ic(g);
  // A semitone or major seventh is refused in any octave, so gaps of 11, 13 and 23 fail. A tritone
  // fails at 6 but passes at 18.
  return c != 1 && c != 11 && !(g <= 8 && c == 6);
}

double below_pair_cost(std::pair<double, double> pair, std::pair<double, double> reference,
                       const BelowChordTones& tones, double m, const BelowContext& ctx) {
  // Builds a throwaway object without a memo, so the price of a single pair and the prices used in
  // a search come from the same sum.
  return BelowPairCosts(reference, tones, m, ctx).cost(pair);
}

BelowStackScores* BelowStackScoreMemo::find(const BelowChordTones& tones, double melody_class, bool third_blocked) {
  for (Entry& e : entries_) {
    // Classes are compared by value and in order, so the same chord listed in another order gets
    // its own table. A NaN equals nothing, so such a chord adds an entry on every call until the
    // memo is full.
    if (e.melodyClass == melody_class && e.thirdBlocked == third_blocked && e.root == tones.root &&
        e.fifth == tones.fifth && e.pcs == tones.pcs)
      return e.scores.get();
  }
  if (entries_.size() >= kMaxEntries) return nullptr;
  // The tables sit behind unique_ptr, so pointers handed out earlier stay valid when the vector
  // grows.
  entries_.push_back({tones.pcs, tones.root, tones.fifth, melody_class, third_blocked,
                      std::make_unique<BelowStackScores>()});
  return entries_.back().scores.get();
}

// Settles what depends on chord and melody but not on the pair. tones and ctx are held by
// reference and must outlive the object. scores_ starts at the object's own table, so a plain
// member-wise copy would point into the original.
BelowPairCosts::BelowPairCosts(std::pair<double, double> reference, const BelowChordTones& tones, double m,
                               const BelowContext& ctx, BelowStackScoreMemo* memo)
    : reference_(reference), tones_(tones), m_(m), ctx_(ctx), melodyClass_(pitch_class(m)), scores_(&ownScores_) {
  const std::span<const double> P = tones.pcs;
  melodyInChord_ = contains(P, melodyClass_);
  // melody_blocks_third, whose count each pair adds again.
  countsBlockerTest_ = P.size() >= 3 && !melodyInChord_;
  blocks_ = countsBlockerTest_ && chordal_melody_blockers::chordal_melody_blocked_pc_uncounted(P, true, m, P[1], P[1]);
  // Unlike blocks_, this ignores whether the melody is a chord tone. The two answers can differ
  // and feed different terms, so they must not be merged.
  thirdBlocked_ = P.size() >= 3 && chordal_melody_blockers::chordal_melody_blocked_pc_uncounted(P, true, m, P[1], P[1]);
  if (P.size() >= 3) thirdClass_ = pitch_class(P[1]);
  if (tones.fifth) fifthClass_ = pitch_class(*tones.fifth);
  // The score reads the melody by its class alone, and a NaN in the chord or
  // the melody never matches a table.
  if (memo != nullptr) {
    if (BelowStackScores* shared = memo->find(tones, melodyClass_, thirdBlocked_)) scores_ = shared;
  }
}

// With three or more chord tones the result is 2 under a non-chord melody and 1 under a chord
// tone; with fewer it is 0. It has to follow the advance calls in cost and stack_score.
std::uint64_t BelowPairCosts::counted_per_cost() const {
  // cost's own blocker test and stack_score's.
  return (countsBlockerTest_ ? 1U : 0U) + (tones_.pcs.size() >= 3 ? 1U : 0U);
}

double BelowPairCosts::stack_score(const Voice& upper, const Voice& lower) const {
  const double u = upper.pitch;
  const double l = lower.pitch;
  // The test the score counts, asked once in the constructor.
  if (tones_.pcs.size() >= 3) work_count::advance(13);
  const auto score = [&] {
    return output_adapter_basic_triads_pair_sophistication::pair_stack_sophistication_given_third(
        tones_.root, tones_.fifth, {u, l}, reference_, tones_.pcs, m_, false, thirdBlocked_);
  };
  const auto whole_class = [](double c) { return c >= 0 && c < 12 && c == std::trunc(c); };
  if (!whole_class(upper.pitchClass) || !whole_class(lower.pitchClass)) return score();
  // Two classes, the voices' order and two reference bits form the key. Classes 7 and 0,
  // uncrossed, with both voices on their reference give ((7 * 12 + 0) * 2 + 0) * 4 + 3 = 675 of
  // 1152 slots.
  const auto key = ((static_cast<std::size_t>(upper.pitchClass) * 12 + static_cast<std::size_t>(lower.pitchClass)) * 2 +
                    (l > u ? 1U : 0U)) * 4 +
                   (u == reference_.first ? 2U : 0U) + (l == reference_.second ? 1U : 0U);
  if (!scores_->known[key]) {
    scores_->scores[key] = score();
    scores_->known[key] = true;
  }
  return scores_->scores[key];
}

// Collects the charges that one voice decides alone. addends holds 12 and add does not check: the
// upper path has 10 possible entries and the lower 11, so adding terms means checking the array
// size too.
BelowPairCosts::Voice BelowPairCosts::voice(std::size_t v, double p) const {
  const bool upper = v == 0;
  const auto& prof = ctx_.profile;
  const std::span<const double> P = tones_.pcs;
  const double m = m_;
  Voice out;
  out.pitch = p;
  out.pitchClass = pitch_class(p);
  const auto add = [&](double x) { out.addends[out.addendCount++] = x; };
  const double ref = upper ? reference_.first : reference_.second;
  const double d = m - p;
  add(1.25 * std::fabs(p - ref) + (upper ? 26 : 12) * min_gap_distance(voice_gaps(prof, v), d));
  if (p >= m) add(2400);
  if (p < below_band_floor(ctx_, v, m)) add(1400);
  if (!allowed_by_scale(ctx_, p, P)) add(1400);
  if (!contains(P, out.pitchClass)) add(upper ? 280 : 420);
  const double c = ic(d);
  if (upper) {
    if (d < 3) add(1800);
    if (d > prof.firstCeiling) add(std::min(18 * (d - prof.firstCeiling), 240.0));
    // Stacks on the charge above: with limits of 12 and 10, an upper voice 14 under melody 70 pays
    // 18 * 2 = 36 and then 42 * 4 + 180 = 348.
    if (m >= 65 && d > prof.thirdCeiling) add(42 * (d - prof.thirdCeiling) + 180);
    if (std::fabs(d) <= 12 && harsh(c)) add(1400);
    if (std::fabs(d) <= 6 && rubbing(c)) add(240);
    out.gapTerm = 2 * min_gap_distance(prof.firstGaps, d);
  } else {
    if (d < 7) add(1000);
    // The clash fades with distance: 11 under the melody costs 1500, 13 costs 720 and 23 costs
    // 220.
    if (harsh(c)) add(d <= 12 ? 1500 : (d <= 19 ? 720 : 220));
    if (d <= 9 && rubbing(c)) add(180);
    if (tones_.root && tones_.fifth && out.pitchClass != *tones_.root && out.pitchClass != *tones_.fifth) add(36);
    if (d > prof.secondCeiling) {
      add(28 * (d - prof.secondCeiling));
      if (m >= 65) add(24 * (d - prof.secondCeiling) + 120);
    }
    out.gapTerm = min_gap_distance(prof.secondGaps, d);
  }
  return out;
}

double BelowPairCosts::cost(const Voice& upper, const Voice& lower) const {
  const double u = upper.pitch;
  const double l = lower.pitch;
  const auto& prof = ctx_.profile;
  const std::span<const double> P = tones_.pcs;
  const std::size_t n = P.size();
  const double pu = upper.pitchClass;
  const double pl = lower.pitchClass;
  const double pm = melodyClass_;
  const double m = m_;
  if (countsBlockerTest_) work_count::advance(13);
  double cost = 0;

  // The classes the pair and a chord-tone melody sound.
  const auto covered = [&](double x) { return x == pu || x == pl || (melodyInChord_ && x == pm); };
  for (double p : P) {
    if (!covered(p)) cost += 40;
  }
  // A missing third pays twice. Melody class 0 over a pair on 7 and 0 leaves 4 of the classes 0,
  // 4, 7 unheard, which costs 40 + 1500. If the melody blocks the third, just the 40 remains.
  if (n >= 3 && !covered(P[1]) && !blocks_) cost += 1500;

  for (std::size_t k = 0; k < upper.addendCount; ++k) cost += upper.addends[k];
  for (std::size_t k = 0; k < lower.addendCount; ++k) cost += lower.addends[k];

  if (tones_.root && pm == *tones_.root && n >= 3 && tones_.fifth && pu == *thirdClass_ && pl == *fifthClass_ &&
      m - l >= 15) {
    cost += 780;
  }

  if (blocks_) {
    const bool t = pu == P[1] || pl == P[1];
    if (tones_.root && tones_.fifth) {
      const double r = *tones_.root;
      const double f = *tones_.fifth;
      const bool root_and_fifth = (pu == r && pl == f) || (pu == f && pl == r);
      // Root plus fifth earns 110 under a blocked third. The 1800 case needs a chord whose second
      // class equals its root or fifth, since two voices on those tones leave no room for a
      // separate third.
      if (root_and_fifth) {
        cost += t ? 1800 : -110;
      } else if (t) {
        cost += 720;
      }
    } else if (t) {
      cost += 720;
    }
  }

  // The gap keeps its sign, so crossed voices give a negative g that also meets the g <= 8 and g
  // <= 4 tests. A unison pays both 2600 and 1200.
  const double g = u - l;
  if (!(l < u)) cost += 2600;
  if (g == 0) cost += 1200;
  cost += upper.gapTerm + lower.gapTerm + 10 * min_gap_distance(prof.thirdGaps, g);
  if (g <= 8 && harsh(ic(g))) cost += 1200;

  cost += stack_score(upper, lower);

  if (std::min(u, l) <= 55) {
    if (g <= 4) cost += 900;
    if (g == 5) cost -= 60;
  }
  if (7 <= g && g <= 12) cost -= 30;
  return cost;
}

double below_pair_node_cost(const BelowContext& ctx, std::span<const BelowSeqState> states, std::size_t k, double x) {
  if (k >= states.size()) tsr::panic("basic triads below: state index outside the sequence");
  const auto& s = states[k];
  return below_pair_cost(pair_of(s, x), {s.upper, s.lower}, s.tones, s.melody, ctx);
}

double below_pair_transition_cost(const BelowContext& ctx, std::span<const BelowSeqState> states, std::size_t k,
                                  double x, double y) {
  if (k == 0 || k >= states.size()) tsr::panic("basic triads below: state index outside the sequence");
  return below_pair_step_cost(ctx, pair_of(states[k - 1], x), states[k - 1].melody, pair_of(states[k], y),
                              states[k].melody);
}

// With a limit of 18 the reach term is at least 18 * 4 + 220 = 292, so the bound is -12; a limit
// of 0 would give -32 - 12 = -44. Any new reward in below_pair_step_cost has to lower this bound
// as well, or a search relying on it could pass over a winning predecessor.
double below_pair_step_floor(const BelowContext& ctx) {
  // Every term of the step cost is at least 0 but the closing -12 and the
  // lower voice's reach under a held melody, which is least at the limit.
  const double limit = ctx.profile.secondCeiling;
  return std::min(0.0, 18 * (limit - 14) + 220) - 12;
}

double below_pair_step_cost(const BelowContext& ctx, std::pair<double, double> from, double m1,
                            std::pair<double, double> to, double m2) {
  const auto [u1, l1] = from;
  const auto [u2, l2] = to;
  const double dU = std::fabs(u2 - u1);
  const double dL = std::fabs(l2 - l1);
  const double dM = std::fabs(m2 - m1);
  const double limit = ctx.profile.secondCeiling;

  // An octave is dearer than the leap just above it: at weight 1, a move of 9 costs 9, 10 costs
  // 262, 12 costs 1752 and 13 costs 1709.
  auto leap = [](double d, double w) {
    if (d >= 12) return w * d + 1380 + (d == 12 ? 360 : 220) + 96 * (d - 12);
    if (d >= 10) return w * d + 220 + 32 * (d - 9);
    return w * d;
  };
  double cost = leap(dU, 1.0) + leap(dL, 0.94);
  if (dU >= 12) {
    cost += dL < 12 ? 180 : 420;
    if (dU == 12) cost += 260;
    if (dL == 12) cost += 260;
    // Melody motion excuses part of a leap: if the melody moves 2, an upper leap of 14 exceeds the
    // allowance of 9 by 5 and pays 80.
    if (dU > dM + 7) cost += 16 * (dU - (dM + 7));
  } else {
    if (dL >= 12) cost += 180;
    if (dL == 12) cost += 260;
  }
  if (dL >= 12 && dL > dM + 8) cost += 14 * (dL - (dM + 8));
  // Compares distances to the melody, so moving in parallel with it is free here. An upper voice
  // going from 5 to 14 below it pays 14 * 2 + 110 = 138.
  const double a = std::fabs((m2 - u2) - (m1 - u1));
  if (a >= 8) cost += 14 * (a - 7) + 110;
  const double b = std::fabs((m2 - l2) - (m1 - l1));
  if (b >= 8) cost += 10 * (b - 7) + 70;
  if (dM <= 3) {
    // Both charges can fall on one step. With a limit of 18 and the melody held at 72, a lower
    // voice going from 60 to 54 pays 292 for the reach and 180 for the drop of 6.
    if (m1 - l1 <= 12 && m2 - l2 >= limit) cost += 18 * ((m2 - l2) - 14) + 220;
    if (dL >= 5 && m2 - l2 >= limit) cost += 20 * (dL - 4) + 140;
  }
  if (dU <= 3 && dL <= 3) cost -= 12;
  return cost;
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_below_toolkit
