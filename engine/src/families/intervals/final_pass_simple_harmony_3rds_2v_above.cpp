/*
 * Reshapes the first two voices into a lower and an upper line that stack in thirds above the
 * melody. The entry function gathers facts and candidate pairs for each position, then runs an
 * optimizer over the whole line, a repair of badly stacked positions, local reruns around wide
 * leaps and a final run over close stacks. Each stage writes into the voices and the next reads
 * the current pitches back from there, while the stored facts keep the pitches found on entry. The
 * same pair and motion costs serve several stages, so changing a weight shifts more than one of
 * them.
 */
#include "families/intervals/final_pass_simple_harmony_3rds_2v_above.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "request/work_count.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_above {

namespace cm = output_adapter_chord_metadata;
namespace fps = final_pass_sequence_optimizer;
using output_adapter_types::OutputHarmonyVoice;

namespace {

// Marks a pair as forbidden rather than expensive; build_candidate_pairs drops every score that is
// not finite.
constexpr double kInf = std::numeric_limits<double>::infinity();

using interval_pass_support::held_pair;
using interval_pass_support::kStepOffsets;
using interval_pass_support::write_pair;
// Preferred distances in semitones. The lower and upper tables both propose pitches around the
// melody and price them; the table for notes under the melody is used for pricing alone. The
// spacings do both jobs for the distance between the two voices.
constexpr double kLowerGaps[] = {3, 4, 5, 7, 8, 9, 12, 15, 16};
constexpr double kUpperGaps[] = {7, 8, 9, 12, 15, 16, 19, 20, 24};
constexpr double kBelowGaps[] = {8, 9, 12, 15, 16, 19, 24};
constexpr double kSpacings[] = {3, 4, 5, 7, 8, 9, 12};

using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::dist;
using interval_pass_support::harsh_clash;
using interval_pass_support::mild_clash;
using interval_pass_support::pc;

bool is_chord_tone(const ThirdsAboveFacts& f, double p) { return contains(f.chordPcs, pc(p)); }

// Without a scale every pitch passes, so neither the candidate filter nor the out-of-scale penalty
// has an effect.
bool in_scale(const ThirdsAboveFacts& f, double p) { return !f.scale || contains(*f.scale, pc(p)); }

// `pairs` is the optimizer's choice list for the position. The present pitches in `facts` are not
// refreshed when a stage writes, so a stage that needs current ones copies the state and fills
// them in.
struct SequenceState {
  ThirdsAboveFacts facts;
  std::vector<Pair> pairs;
  std::size_t note = 0;
};

// Whether the pair stands as a proper stack of thirds above the melody.
bool is_fit(double l, double u, double m) {
  // Distances are compared as classes, so a tenth passes as a third. Over melody 60, the pairs
  // 64/67 and 64/72 fit, while 63/70 fails because its upper note is ten semitones above the
  // melody.
  if (!(l < u && m < l)) return false;
  const double fl = jsmath::js_rem12(std::fabs(l - m));
  const double fu = jsmath::js_rem12(std::fabs(u - m));
  const double fs = jsmath::js_rem12(std::fabs(u - l));
  if (fl != 3 && fl != 4) return false;
  if (fu == 1 || fu == 2 || fu == 6 || fu == 10 || fu == 11) return false;
  return fs == 0 || fs == 3 || fs == 4 || fs == 5 || fs == 7 || fs == 8 || fs == 9;
}

// Returns the pairs worth weighing at a position, cheapest first and never an empty list. Without
// chord tones the present pair is the sole choice, which pins the position in the first run.
std::vector<Pair> build_candidate_pairs(const ThirdsAboveFacts& f, const std::optional<SequenceState>& previous) {
  const Pair present{f.presentLower, f.presentUpper};
  if (f.chordPcs.empty()) return {present};
  std::optional<double> prev_lower;
  std::optional<double> prev_upper;
  if (previous) {
    prev_lower = previous->facts.presentLower;
    prev_upper = previous->facts.presentUpper;
  }
  const std::vector<double> lower = build_voice_candidates(0, f, prev_lower);
  const std::vector<double> upper = build_voice_candidates(1, f, prev_upper);
  struct Scored {
    Pair pair;
    double score;
  };
  std::vector<Scored> scored;
  // The present pair competes on its own score and gets in only if that score is finite; the loop
  // below skips it so that it is not entered twice.
  if (const double s = score_pair_candidate(present.first, present.second, f); std::isfinite(s))
    scored.push_back({present, s});
  for (const double x : lower) {
    for (const double y : upper) {
      if (!(x < y) || Pair{x, y} == present) continue;
      const double s = score_pair_candidate(x, y, f);
      if (std::isfinite(s)) scored.push_back({{x, y}, s});
    }
  }
  const auto by_score = [](const Scored& a, const Scored& b) { return a.score < b.score; };
  std::vector<Scored> sorted = scored;
  std::stable_sort(sorted.begin(), sorted.end(), by_score);
  std::vector<Scored> selection(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(26, sorted.size())));
  // The 26 best pairs by their own score may all lie far from the previous position. Up to 18
  // pairs with the cheapest motion from it are therefore added, which gives 44 at most. The motion
  // is measured from the previous position's entry pitches, since nothing has been chosen yet.
  if (previous) {
    struct Moved {
      Scored s;
      double motion;
    };
    std::vector<Moved> moved;
    moved.reserve(scored.size());
    const auto& pf = previous->facts;
    for (const Scored& s : scored)
      moved.push_back({s, pair_motion_cost(pf.presentLower, pf.presentUpper, s.pair.first, s.pair.second, pf.melody,
                                           f.melody)});
    std::stable_sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) {
      if (std::fabs(a.motion - b.motion) > 1e-6) return a.motion < b.motion;
      return a.s.score < b.s.score;
    });
    for (std::size_t k = 0; k < moved.size() && k < 18; ++k) {
      const bool present_already = std::any_of(selection.begin(), selection.end(),
                                               [&](const Scored& s) { return s.pair == moved[k].s.pair; });
      if (!present_already) selection.push_back(moved[k].s);
    }
  }
  std::stable_sort(selection.begin(), selection.end(), by_score);
  std::vector<Pair> out;
  out.reserve(selection.size());
  for (const Scored& s : selection) out.push_back(s.pair);
  // With no finite score at all, the present pair stands in, so the optimizer has a choice at each
  // position.
  if (out.empty()) out.push_back(present);
  return out;
}

// Stage 3: a position that is no proper stack moves to the cheapest fit pair
// within an octave of the previous position.
void repair_unfit_positions(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states) {
  // Holds the previous position's pair as it sounds after any repair, so a chain of repairs is
  // measured against the new pitches.
  std::optional<Pair> prev;
  for (const SequenceState& st : states) {
    const Pair now = held_pair(voices, st.note);
    const double m = st.facts.melody;
    if (is_fit(now.first, now.second, m)) {
      prev = now;
      continue;
    }
    // The first run may have rewritten this position, so the present pitches are refreshed in a
    // copy before candidates are built from them.
    ThirdsAboveFacts f = st.facts;
    f.presentLower = now.first;
    f.presentUpper = now.second;
    const std::vector<double> lower = build_voice_candidates(0, f, prev ? std::optional(prev->first) : std::nullopt);
    const std::vector<double> upper = build_voice_candidates(1, f, prev ? std::optional(prev->second) : std::nullopt);
    std::optional<Pair> best;
    double best_cost = kInf;
    std::vector<Pair> seen;
    for (const double x : lower) {
      for (const double y : upper) {
        if (!(x < y) || !(m < x) || !is_fit(x, y, m)) continue;
        // Both voices must stay under an octave from the previous position. The step to the next
        // position is not looked at here; run_leap_windows deals with it afterwards.
        if (prev && !(std::fabs(x - prev->first) < 12 && std::fabs(y - prev->second) < 12)) continue;
        if (!append_unique(seen, Pair{x, y})) continue;
        double cost = 0.8 * std::fabs(x - now.first) + 0.95 * std::fabs(y - now.second);
        if (prev) cost += 0.22 * leap_cost(std::fabs(x - prev->first)) + 0.24 * leap_cost(std::fabs(y - prev->second));
        if (!is_chord_tone(f, x)) cost += 8;
        if (!is_chord_tone(f, y)) cost += 10;
        const double fu = jsmath::js_rem12(std::fabs(y - m));
        // is_fit has already excluded the dissonant classes, so the 80 falls on an upper note a
        // third class above the melody. Over 60, the pair 64/67 gets 10 - 8 = 2 from these terms
        // and 64/72 gets 6 + 96 = 102, so the triad wins unless movement outweighs it.
        if (fu == 0)
          cost += 6;
        else if (fu == 5 || fu == 7 || fu == 8 || fu == 9)
          cost += 10;
        else
          cost += 80;
        const double fs = jsmath::js_rem12(std::fabs(y - x));
        cost += (fs == 3 || fs == 4) ? -8 : 96;
        if (std::fabs(y - m) >= 24) cost += 10;
        // The margin lets the earlier candidate win a tie, so rounding noise does not decide the
        // result.
        if (!best || cost < best_cost - 1e-6) {
          best = Pair{x, y};
          best_cost = cost;
        }
      }
    }
    if (best) {
      write_pair(voices, st.note, *best);
      prev = *best;
    } else {
      // With no fit pair in reach the position stays as it is, yet it still serves as the
      // reference for the next one.
      prev = now;
    }
  }
}

// Stage 4: short optimizer runs around each octave-or-wider step, kept when
// they lower the number of such steps or, at an equal number, the largest.
void run_leap_windows(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states) {
  const std::size_t n = states.size();
  if (n < 2) return;
  // Each accepted window lowers the line's leap profile, so the scan ends;
  // the bound only guards against inputs (non-finite pitches) that could not
  // lower it either.
  std::size_t budget = 64 * n + 64;
  std::size_t j = 1;
  while (j < n && budget-- > 0) {
    const Pair a = held_pair(voices, states[j - 1].note);
    const Pair b = held_pair(voices, states[j].note);
    if (std::fabs(b.first - a.first) < 12 && std::fabs(b.second - a.second) < 12) {
      ++j;
      continue;
    }
    // The window covers two positions before the wide step's end to one after it. For j = 5 in a
    // long line it spans 3 to 6, with 2 and 7 as fixed neighbours.
    const std::size_t ws = j >= 2 ? j - 2 : 0;
    const std::size_t we = std::min(n - 1, j + 1);
    std::optional<Pair> before;
    std::optional<Pair> after;
    if (ws > 0) before = held_pair(voices, states[ws - 1].note);
    if (we + 1 < n) after = held_pair(voices, states[we + 1].note);
    std::vector<SequenceState> win;
    std::vector<std::vector<Pair>> lists;
    for (std::size_t s = ws; s <= we; ++s) {
      SequenceState w = states[s];
      const Pair now = held_pair(voices, w.note);
      w.facts.presentLower = now.first;
      w.facts.presentUpper = now.second;
      std::vector<Pair> pairs;
      // The pitches sounding now are added to the stored candidates because an earlier stage may
      // have written a pair that is not in the list. Keeping the position unchanged thus remains a
      // choice.
      for (const Pair& p : states[s].pairs) append_unique(pairs, p);
      append_unique(pairs, now);
      w.pairs = pairs;
      lists.push_back(pairs);
      win.push_back(std::move(w));
    }
    const std::size_t w_len = win.size();
    const auto pair_at = [&](std::size_t k, double v) {
      return interval_pass_support::marked_candidate(v, std::span<const Pair>(win[k].pairs),
                                                     Pair{win[k].facts.presentLower, win[k].facts.presentUpper});
    };
    const fps::NodeCost node = [&](std::size_t k, double v) {
      const Pair p = pair_at(k, v);
      double cost = score_pair_candidate(p.first, p.second, win[k].facts);
      // The window's outer steps lead to notes that do not move. Charging them here stops the
      // optimizer from simply pushing the leap over the window's edge.
      if (k == 0 && before)
        cost += pair_motion_cost(before->first, before->second, p.first, p.second, states[ws - 1].facts.melody,
                                 win[k].facts.melody);
      if (k + 1 == w_len && after)
        cost += pair_motion_cost(p.first, p.second, after->first, after->second, win[k].facts.melody,
                                 states[we + 1].facts.melody);
      return cost;
    };
    const fps::TransitionCost trans = [&](std::size_t pk, std::size_t k, double pv, double v) {
      const Pair a2 = pair_at(pk, pv);
      const Pair b2 = pair_at(k, v);
      return pair_motion_cost(a2.first, a2.second, b2.first, b2.second, win[pk].facts.melody, win[k].facts.melody);
    };
    const auto result = fps::optimize_final_pass_sequence(interval_pass_support::index_values(lists),
                                                          std::vector<double>(w_len, std::nan("")), node, trans);
    if (!result.bestPath) {
      ++j;
      continue;
    }
    // The fixed neighbours go into both sequences, so that the comparison also counts leaps into
    // and out of the window.
    std::vector<Pair> old_seq;
    std::vector<Pair> new_seq;
    if (before) {
      old_seq.push_back(*before);
      new_seq.push_back(*before);
    }
    for (std::size_t k = 0; k < w_len; ++k) {
      old_seq.push_back({win[k].facts.presentLower, win[k].facts.presentUpper});
      new_seq.push_back(pair_at(k, (*result.bestPath)[k]));
    }
    if (after) {
      old_seq.push_back(*after);
      new_seq.push_back(*after);
    }
    const auto [old_count, old_largest] = interval_pass_support::pair_leap_profile(old_seq);
    const auto [new_count, new_largest] = interval_pass_support::pair_leap_profile(new_seq);
    if (new_count < old_count || (new_count == old_count && new_largest < old_largest)) {
      for (std::size_t k = 0; k < w_len; ++k) write_pair(voices, win[k].note, pair_at(k, (*result.bestPath)[k]));
      // The step into the window's first position is the earliest one the write can have changed,
      // so the scan returns there: from j = 5 to 3, but never below 1.
      j = std::max<std::size_t>(j >= 2 ? j - 2 : 0, 1);
    } else {
      ++j;
    }
  }
}

struct CompactState {
  std::vector<double> chordPcs;
  std::vector<Pair> pairs;
  std::size_t note = 0;
  double melody = 0;
  Pair present;
};

double compact_pair_node_cost(std::size_t k, const Pair& p, const std::vector<CompactState>& states,
                              const std::vector<OutputHarmonyVoice>& voices) {
  // The neighbours are the pairs held in the voices, not the candidates under consideration. They
  // stay constant during the run because run_compact_stacks writes only after it has decided;
  // steps between candidates are priced by the transition cost.
  const CompactState& st = states[k];
  const std::optional<Pair> prev = k > 0 ? std::optional<Pair>(held_pair(voices, states[k - 1].note)) : std::nullopt;
  const std::optional<Pair> next =
      k + 1 < states.size() ? std::optional<Pair>(held_pair(voices, states[k + 1].note)) : std::nullopt;
  return compact_stack_cost(p, st.present, st.melody, st.chordPcs, prev, next);
}

// Stage 5: one run over close third stacks just above the melody.
void run_compact_stacks(std::vector<OutputHarmonyVoice>& voices, const std::vector<SequenceState>& states) {
  if (states.empty()) return;
  std::vector<CompactState> cs;
  std::vector<std::vector<Pair>> lists;
  for (const SequenceState& st : states) {
    const ThirdsAboveFacts& f = st.facts;
    const double m = f.melody;
    std::vector<Pair> pairs;
    // Two stacked thirds give at most four pairs. Over melody 60, 63/67, 64/67 and 64/68 pass,
    // while 63/66 fails because its upper note is a tritone from the melody.
    for (const double a : {3.0, 4.0}) {
      const double lower = m + a;
      if (lower < f.floor || lower > f.ceiling || !in_scale(f, lower)) continue;
      for (const double b : {3.0, 4.0}) {
        const double upper = lower + b;
        if (upper > f.ceiling || !in_scale(f, upper)) continue;
        if (is_compact_third_stack(lower, upper, m)) append_unique(pairs, Pair{lower, upper});
      }
    }
    const Pair now = held_pair(voices, st.note);
    // A position where range or scale leaves no close stack is held at its present pair, so the
    // line around it can still be improved.
    if (pairs.empty()) pairs.push_back(now);
    lists.push_back(pairs);
    cs.push_back({f.chordPcs, pairs, st.note, m, now});
  }
  const auto pair_at = [&](std::size_t k, double v) {
    return interval_pass_support::marked_candidate(v, std::span<const Pair>(cs[k].pairs), cs[k].present);
  };
  const fps::NodeCost node = [&](std::size_t k, double v) {
    return compact_pair_node_cost(k, pair_at(k, v), cs, voices);
  };
  const fps::TransitionCost trans = [&](std::size_t pk, std::size_t k, double pv, double v) {
    const Pair a = pair_at(pk, pv);
    const Pair b = pair_at(k, v);
    return pair_motion_cost(a.first, a.second, b.first, b.second, cs[pk].melody, cs[k].melody);
  };
  const auto result =
      fps::optimize_final_pass_sequence(interval_pass_support::index_values(lists), std::vector<double>(cs.size(), std::nan("")), node, trans);
  if (!result.bestPath) return;
  std::vector<Pair> old_seq;
  std::vector<Pair> new_seq;
  int old_bad = 0;
  int new_bad = 0;
  double old_height = 0;
  double new_height = 0;
  for (std::size_t k = 0; k < cs.size(); ++k) {
    const Pair o = cs[k].present;
    const Pair nw = pair_at(k, (*result.bestPath)[k]);
    const double m = cs[k].melody;
    old_seq.push_back(o);
    new_seq.push_back(nw);
    if (!is_compact_third_stack(o.first, o.second, m)) ++old_bad;
    if (!is_compact_third_stack(nw.first, nw.second, m)) ++new_bad;
    // Sums both voices' distance above the melody; it decides when the number of non-stacks is
    // unchanged.
    old_height += (o.first - m) + (o.second - m);
    new_height += (nw.first - m) + (nw.second - m);
  }
  const auto [old_count, old_largest] = interval_pass_support::pair_leap_profile(old_seq);
  const auto [new_count, new_largest] = interval_pass_support::pair_leap_profile(new_seq);
  bool take = false;
  // Fewer non-stacks are worth taking only if the leap count does not rise. A larger widest leap
  // is tolerated when it stays under 12 and at least two positions were bad: going from 7 to 9 is
  // accepted with three bad positions, but not with one.
  if (new_bad < old_bad) {
    if (new_count > old_count)
      take = false;
    else if (new_largest <= old_largest)
      take = true;
    else
      take = new_largest < 12 && old_bad >= 2;
  } else {
    take = new_count <= old_count && new_largest <= old_largest && new_bad == old_bad &&
           new_height + 1e-6 < old_height;
  }
  // The line is taken as a whole or not at all, since the leap figures hold for the complete
  // sequence.
  if (!take) return;
  for (std::size_t k = 0; k < cs.size(); ++k) write_pair(voices, cs[k].note, new_seq[k]);
}

}  // namespace

// Cost of one voice moving d semitones, with deliberate jumps at 10, 12 and 24. A move of 9 costs
// 8.1, 10 costs 189, 12 costs 1058.8 and 24 costs 1725.6, so many small steps beat a single
// octave.
double leap_cost(double d) {
  if (d < 10) return 0.9 * d;
  if (d < 12) return 0.9 * d + 160 + 20 * (d - 9);
  if (d < 24) return 0.9 * d + 980 + 68 * (d - 11);
  return 0.9 * d + 1620 + 84 * (d - 23);
}

// Takes the old lower and upper pitch, the new lower and upper pitch, then the old and new melody
// pitch. Every term is zero or more; the first optimizer run passes 0.0 as its floor for moves and
// depends on that.
double pair_motion_cost(double a, double b, double c, double d, double e, double f) {
  const double l = std::fabs(c - a);
  const double u = std::fabs(d - b);
  double cost = leap_cost(l) + leap_cost(u);
  const int large = (l >= 12 ? 1 : 0) + (u >= 12 ? 1 : 0);
  if (large == 1) cost += 150;
  if (large == 2) cost += 340;
  // An exact octave is charged on top of its leap, so a lower voice moving 12 costs more than one
  // moving 13: 1428.8 against 1277.7.
  if (l == 12) cost += 220;
  if (u == 12) cost += 280;
  // A voice that changes sides of the melody is charged, as is a pair whose spacing changes by 7
  // semitones or more.
  if ((a <= e) != (c <= f)) cost += 150;
  if ((b <= e) != (d <= f)) cost += 220;
  if (!(std::fabs((d - c) - (b - a)) < 7)) cost += 100;
  return cost;
}

// Price of a pair at one position, without regard to its neighbours. Crossed voices are forbidden,
// and so are notes at or under the melody unless the melody is near the ceiling. In that case the
// upper voice may go less than 12 below it and the lower less than 16.
double score_pair_candidate(double lower, double upper, const ThirdsAboveFacts& f) {
  const double m = f.melody;
  const double l = lower;
  const double u = upper;
  if (l >= u) return kInf;
  if (!f.nearCeiling) {
    if (u <= m || l <= m) return kInf;
  } else if (u <= m - 12 || l <= m - 16) {
    return kInf;
  }
  const double dl = std::fabs(l - m);
  const double du = std::fabs(u - m);
  const double s = u - l;
  const double fs = jsmath::js_rem12(s);
  double cost = 0.8 * std::fabs(l - f.presentLower) + 0.95 * std::fabs(u - f.presentUpper);
  cost += 14 * (l > m ? dist(dl, kLowerGaps) : dist(dl, kBelowGaps));
  cost += 12 * (u > m ? dist(du, kUpperGaps) : dist(du, kBelowGaps));
  cost += 12 * dist(s, kSpacings);
  if (l <= m) cost += 150;
  if (u <= m) cost += 220;
  if (l > m && dl < 3) cost += 1800;
  if (u > m && du < 3) cost += 1300;
  if (harsh_clash(dl)) cost += l > m ? 1700 : 900;
  if (mild_clash(dl)) cost += l > m ? 420 : 220;
  if (harsh_clash(du)) cost += u > m ? 2000 : 1200;
  if (mild_clash(du)) cost += u > m ? 560 : 280;
  // These spacing rules add up for narrow pairs: a semitone collects 2100 + 620 + 1500 + 440 =
  // 4660, a whole tone 620 + 1500 + 220 = 2340, and a tritone 2100.
  if (s <= 8 && (fs == 1 || fs == 6 || fs == 11)) cost += 2100;
  if (s <= 6 && (fs == 1 || fs == 2 || fs == 10 || fs == 11)) cost += 620;
  if (s < 3) cost += 1500 + 220 * (3 - s);
  if (!in_scale(f, l) || !in_scale(f, u)) cost += 2200;
  if (!is_chord_tone(f, l)) cost += 24;
  if (!is_chord_tone(f, u)) cost += 34;
  // A root in the lower voice earns 20 when the start falls on 0 or 2 within a cycle of four,
  // otherwise 10, and a fifth earns 6. These bonuses can make the score negative, so zero is no
  // lower bound for it.
  if (f.rootPc && pc(l) == *f.rootPc) {
    const double beat = std::fmod(f.start, 4);
    cost += (beat == 0 || beat == 2) ? -20 : -10;
  } else if (f.fifthPc && pc(l) == *f.fifthPc) {
    cost -= 6;
  }
  return cost;
}

// Ranks one voice's pitch while the other stays where it is. Nothing is forbidden here: an upper
// note at or below the present lower one merely costs 1600, because the lower voice may still move
// away.
double voice_candidate_cost(double p, std::size_t voice, const ThirdsAboveFacts& f, std::optional<double> previous) {
  const double m = f.melody;
  const double c = voice == 0 ? f.presentLower : f.presentUpper;
  const double o = voice == 0 ? f.presentUpper : f.presentLower;
  const double d = std::fabs(p - m);
  const std::span<const double> targets =
      p > m ? (voice == 0 ? std::span<const double>(kLowerGaps) : std::span<const double>(kUpperGaps))
            : std::span<const double>(kBelowGaps);
  double cost = std::fabs(p - c);
  cost += (voice == 0 ? 11 : 13) * dist(d, targets);
  if (previous) cost += 0.45 * leap_cost(std::fabs(p - *previous));
  if (!is_chord_tone(f, p)) cost += voice == 0 ? 16 : 20;
  if (p <= m) cost += voice == 0 ? 90 : 140;
  if (harsh_clash(d)) cost += p > m ? 1600 : 980;
  if (mild_clash(d)) cost += p > m ? 520 : 240;
  if (voice == 1 && p <= o) cost += 1600;
  if (voice == 0 && p > m && d < 3) cost += 1100;
  return cost;
}

// Collects pitches from the present and previous note, the melody, the other voice and the chord
// tones, filters them by range, scale and side, and returns the 32 cheapest. The cap holds the
// pair loops of the callers to 32 * 32 = 1024 combinations.
std::vector<double> build_voice_candidates(std::size_t voice, const ThirdsAboveFacts& f,
                                           std::optional<double> previous) {
  const double m = f.melody;
  const double c = voice == 0 ? f.presentLower : f.presentUpper;
  const double o = voice == 0 ? f.presentUpper : f.presentLower;
  pitch_arithmetic::UniqueList raw;
  raw.add(c);
  for (const double x : kStepOffsets) {
    raw.add(c + x);
    if (previous) raw.add(*previous + x);
  }
  if (previous) raw.add(*previous);
  for (const double g : voice == 0 ? std::span<const double>(kLowerGaps) : std::span<const double>(kUpperGaps)) {
    raw.add(m + g);
    if (f.nearCeiling) raw.add(m - g);
  }
  for (const double s : kSpacings) raw.add(voice == 1 ? o + s : o - s);
  std::vector<double> anchors = {c, o, m};
  if (previous) anchors.push_back(*previous);
  for (const double anchor : anchors) interval_pass_support::append_octave_spread(raw, anchor, f.chordPcs, f.rootPc, f.fifthPc);
  std::vector<double> kept;
  for (const double p : raw.items()) {
    if (!(f.floor <= p && p <= f.ceiling) || !in_scale(f, p)) continue;
    // Uses the same limits as score_pair_candidate, so no place among the 32 is spent on a pitch
    // that would be forbidden there.
    const bool side = !f.nearCeiling ? p > m : (voice == 1 ? p > m - 12 : p > m - 16);
    if (side) kept.push_back(p);
  }
  if (kept.empty()) {
    // The fallback keeps the result non-empty with one pitch at a fixed distance from the melody,
    // clamped to the range but not checked against the scale.
    const double offset = !f.nearCeiling ? (voice == 0 ? 4 : 7) : (voice == 0 ? -4 : -8);
    return {std::max(std::min(m + offset, f.ceiling), f.floor)};
  }
  std::vector<std::pair<double, double>> costed;
  costed.reserve(kept.size());
  for (const double p : kept) costed.emplace_back(voice_candidate_cost(p, voice, f, previous), p);
  std::stable_sort(costed.begin(), costed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> out;
  for (std::size_t k = 0; k < costed.size() && k < 32; ++k) out.push_back(costed[k].second);
  return out;
}

// Stricter than is_fit, since the real distances are limited too: over 60, 64/67 passes and 76/79,
// the same classes an octave higher, does not. A fourth on top also counts, as in 64/69.
bool is_compact_third_stack(double lower, double upper, double m) {
  if (!(lower < upper && m < lower)) return false;
  const double a = jsmath::js_rem12(lower - m);
  const double b = jsmath::js_rem12(upper - m);
  const double s = jsmath::js_rem12(upper - lower);
  if (a != 3 && a != 4) return false;
  if (!(lower - m <= 4 && upper - m <= 9)) return false;
  if (b == 1 || b == 2 || b == 6 || b == 10 || b == 11) return false;
  return s == 3 || s == 4 || s == 5;
}

void apply_simple_harmony_3rds_2v_above_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                           std::size_t /*voice_count*/,
                                                           const SimpleHarmony3rds2vAboveArgs& args) {
  if (args.melodyNotes.empty() || voices.size() < 2) return;
  // Only positions that both voices have are processed; further voices are neither read nor
  // written.
  const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
  if (n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(n, 12500)) return;
  const double base = args.maxPitch + 12;
  const double context_ceiling = args.rangeContext.harmonyMaxAbove;
  // The range context can raise the ceiling but not lower it beneath maxPitch + 12. NaN is handled
  // apart because std::max would return it here.
  const double ceiling = std::isnan(context_ceiling) ? base : std::max(context_ceiling, base);
  const auto scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  const std::vector<cm::MetaChordState> chord_states(args.chordStates.begin(), args.chordStates.end());
  const cm::ChordStateLookup lookup(chord_states);
  const double tonic = args.tonic.value_or(0);

  std::vector<SequenceState> states;
  states.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = voices[0].notes[i].start;
    const auto info = cm::resolve_chord_info_at_time_or_index(lookup, 0, t, tonic);
    SequenceState st;
    st.note = i;
    ThirdsAboveFacts& f = st.facts;
    f.melody = interval_pass_support::melody_pitch_at(args.melodyNotes, i, t);
    f.presentLower = voices[0].notes[i].pitch;
    f.presentUpper = voices[1].notes[i].pitch;
    f.chordPcs = info.pcs;
    f.rootPc = info.rootPc;
    f.fifthPc = info.fifthPc;
    f.start = t;
    // True when the melody is at most one semitone under the ceiling or higher, which leaves no
    // room for a pair above it. This flag is what permits pitches below the melody in the
    // candidates and the score.
    f.nearCeiling = f.melody >= ceiling - 1;
    f.scale = scale;
    f.floor = args.harmonyMinPitchUpper;
    f.ceiling = ceiling;
    std::optional<SequenceState> previous;
    // The last state is passed with its entry pitches, so candidate lists do not depend on any
    // optimizer choice.
    if (!states.empty()) previous = states.back();
    st.pairs = build_candidate_pairs(f, previous);
    states.push_back(std::move(st));
  }

  // Stage 2: the first run over every position, kept at a gain of 24 or more.
  std::vector<std::vector<Pair>> lists;
  lists.reserve(n);
  for (const SequenceState& st : states) lists.push_back(st.pairs);
  const auto pair_at = [&](std::size_t k, double v) {
    return interval_pass_support::marked_candidate(v, std::span<const Pair>(states[k].pairs),
                                                   Pair{states[k].facts.presentLower, states[k].facts.presentUpper});
  };
  const auto node = [&](std::size_t k, double v) {
    const Pair p = pair_at(k, v);
    return score_pair_candidate(p.first, p.second, states[k].facts);
  };
  const auto trans = [&](std::size_t pk, std::size_t k, double pv, double v) {
    const Pair a = pair_at(pk, pv);
    const Pair b = pair_at(k, v);
    return pair_motion_cost(a.first, a.second, b.first, b.second, states[pk].facts.melody, states[k].facts.melody);
  };
  // A move never costs less than nothing.
  const auto first = fps::optimize_final_pass_sequence_with_floor(
      interval_pass_support::index_values(lists), std::vector<double>(n, std::nan("")), node, trans, 0.0);
  // Below the required gain the voices keep their entry pitches, and the later stages start from
  // those.
  if (first.bestPath && adopts_sequence(first.improvement)) {
    for (std::size_t k = 0; k < n; ++k) write_pair(voices, states[k].note, pair_at(k, (*first.bestPath)[k]));
  }

  // The order matters: a repair looks back only and can open a wide step to the following
  // position, which the leap windows then try to close. The close stacks come last and compare
  // themselves with the result of both.
  repair_unfit_positions(voices, states);
  run_leap_windows(voices, states);
  run_compact_stacks(voices, states);
}

// A gain of exactly 24 is enough; NaN is refused because the comparison is false.
bool adopts_sequence(double improvement) { return improvement >= 24; }

double compact_stack_cost(const Pair& p, const Pair& present, double m, std::span<const double> chord_pcs,
                          const std::optional<Pair>& previous, const std::optional<Pair>& next) {
  const auto [x, y] = p;
  // Favours low, tight stacks. Over melody 60 the first three terms give 110 for 63/67, 132 for
  // 64/67 and 136 for 64/68. Missing chord tones add at most 7, so they do not reverse the first
  // two; the scale filter in run_compact_stacks is what removes an unsuitable third.
  double cost = 18 * (x - m) + 8 * (y - m) + 4 * std::fabs((y - x) - 4) + 0.2 * std::fabs(x - present.first) +
                0.16 * std::fabs(y - present.second);
  if (previous)
    cost += 0.18 * leap_cost(std::fabs(x - previous->first)) + 0.16 * leap_cost(std::fabs(y - previous->second));
  if (next) cost += 0.12 * leap_cost(std::fabs(next->first - x)) + 0.1 * leap_cost(std::fabs(next->second - y));
  if (!contains(chord_pcs, pc(x))) cost += 4;
  if (!contains(chord_pcs, pc(y))) cost += 3;
  // Outweighs the small terms above, so a held pair that is no close stack loses clearly to one
  // that is.
  if (!is_compact_third_stack(x, y, m)) cost += 1200;
  return cost;
}

}  // namespace harmony_core::engine::final_pass_simple_harmony_3rds_2v_above
