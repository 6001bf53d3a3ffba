/*
 * Rewrites, one note position at a time, the pitches of the stacked voices that a chord
 * arrangement sets over its melody. The pass gathers a position (melody pitch, chord, current
 * stack, other voices), builds a ranked candidate list per voice, and lets a bounded depth-first
 * search look for the cheapest ascending stack. One cost function judges the current stack, the
 * search results and the later single-voice repairs, so their costs compare directly. The repair
 * starts from whatever pitches the search step left in the voices, and a final sweep orders every
 * stack, so the three steps must run in this order.
 */
#include "families/basic_triads/output_adapter_basic_triads_3v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "request/work_count.hpp"
#include "tessiro/numeric.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cleanup {

namespace {

using output_adapter_basic_triads_3v_above_shared::AboveStackLookups;
using output_adapter_basic_triads_3v_above_shared::Triad;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();

using Position = AboveStackPosition;

// Without a chord nothing counts as a chord tone, so callers test for a chord first where that
// case must not be penalised or repaired.
bool is_chord_tone(const Position& pos, double p) {
  if (!pos.chord) return false;
  const double c = pitch_class(p);
  return c == (*pos.chord)[0] || c == (*pos.chord)[1] || c == (*pos.chord)[2];
}

// An empty scale admits every pitch.
bool in_scale(const Position& pos, double p) {
  return pos.scale.empty() || pitch_arithmetic::contains(pos.scale, pitch_class(p));
}

// Chord tones in five octaves around each anchor, appended without duplicates.
void add_chord_tones(std::vector<double>& pool, std::span<const double> anchors, const Triad& chord) {
  for (const double a : anchors) {
    // Only the octave of an anchor matters: 60 and 67 both give 5, so the second adds nothing new.
    const double b = std::floor(a / 12);
    for (const double c : chord)
      for (const double o : pitch_arithmetic::octave_indices(b, 2)) add_unique(pool, o * 12 + c);
  }
}

// Preferred distances from the melody in semitones for voice i of k. The lowest voice is tested
// first, so the two-voice list only ever serves the upper voice of a pair.
std::span<const double> rank_targets(std::size_t i, std::size_t k) {
  static constexpr double kLowest[] = {3, 5, 7, 9, 12};
  static constexpr double kTop3[] = {9, 12, 15, 19};
  static constexpr double kMiddle[] = {6, 8, 10, 12, 15};
  static constexpr double kTop2[] = {7, 9, 12, 15};
  if (i == 0) return kLowest;
  if (k == 2) return kTop2;
  return i + 1 == k ? std::span<const double>(kTop3) : std::span<const double>(kMiddle);
}

}  // namespace

// Lower is better: semitones moved, plus ten per semitone off the nearest preferred distance, plus
// a penalty for crowding the melody. With melody 60 and the lowest voice at 67, staying costs 0
// (distance 7 is a target), while 66 costs 1 + 10 = 11. Distances are absolute, so pitches under
// the melody use the same targets.
double above_candidate_rank(double x, double c0, double m, std::size_t voice, std::size_t k, bool below) {
  double best = kInf;
  for (const double t : rank_targets(voice, k)) best = std::min(best, std::fabs(std::fabs(x - m) - t));
  double p = 0;
  if (below) {
    if (x - m > 0 && x - m < 3) p = 80;
    else if (m - x >= 0 && m - x < 3) p = 120;
  }
  return std::fabs(x - c0) + 10 * best + p;
}

// A stack with a voice at or under the melody is replaced more readily: a saving of 29 is enough
// when low is set, but not otherwise.
bool above_stack_accepts(double current_cost, double best_cost, bool low) {
  return current_cost - best_cost >= (low ? 24 : 30);
}

// Total cost of stack s, lower is better; chord tones earn a credit, so it can go negative. s must
// be non-empty and line up voice by voice with pos.cur.
double above_stack_cost(std::span<const double> s, const Position& pos) {
  const double m = pos.m;
  const std::size_t k = s.size();
  double cost = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const double p = s[i];
    const double a = std::fabs(p - m);
    const double e = jsmath::js_rem12(a);
    cost += 1.4 * std::fabs(p - pos.cur[i]);
    if (!in_scale(pos, p)) cost += 700;
    if (pos.chord) {
      if (is_chord_tone(pos, p)) cost -= 16;
      else cost += 180 + (p > m ? 120 : 0);
    }
    // If the current stack is wholly above the melody, dropping to it or under it is all but
    // forbidden. Otherwise either side is allowed and only closeness is charged, a unison counting
    // as the closest case from below.
    if (!pos.low) {
      if (p <= m) cost += 1800;
    } else if (p > m) {
      if (p - m < 3) cost += 240;
    } else if (m - p < 3) {
      cost += 420;
    } else if (m - p < 5) {
      cost += 160;
    }
    // Intervals are folded into one octave, so wide semitone clashes still count, but less: a
    // distance of 1 adds 760 + 220 = 980, 11 adds 760, and 13 adds 280.
    if (e == 1 || e == 11) cost += (a <= 12 ? 760 : 280) + (a <= 8 ? 220 : 0);
    else if (e == 6) cost += a <= 12 ? 760 : 0;
    else if ((e == 2 || e == 10) && a <= 8) cost += 220;
    for (const double o : pos.others) {
      const double b = std::fabs(p - o);
      const double f = jsmath::js_rem12(b);
      const bool semitone = f == 1 || f == 11;
      if (semitone) cost += b <= 12 ? 520 : 240;
      if (f == 6 && b <= 8) cost += 180;
      if (b <= 6 && (semitone || f == 2 || f == 10)) cost += 120;
      // Extra charge when the melody lies strictly between the two clashing voices. Here the wide
      // clash is charged more: 11 semitones total 520 + 220 = 740, 13 total 240 + 420 = 660.
      if (semitone && ((o < m && m < p) || (p < m && m < o))) cost += b <= 12 ? 220 : 420;
    }
  }
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = i + 1; j < k; ++j) {
      const double x = s[i];
      const double y = s[j];
      const double h = std::fabs(x - y);
      const double g = jsmath::js_rem12(h);
      // Crossed neighbours cost 650 and unisons 1300. The search builds only ascending stacks, so
      // there this weighs on the current stack alone and favours replacing a disordered one.
      if (y <= x) cost += 650 + (x == y ? 650 : 0);
      if (h <= 8) {
        if (g == 1 || g == 6 || g == 11) cost += 520;
        if (g == 1 || g == 2 || g == 10 || g == 11) cost += 240;
      }
      if (h <= 2 && std::max(x, y) >= 64) cost += 160;
    }
  }
  const bool all_above = std::all_of(s.begin(), s.end(), [&](double p) { return p > m; });
  const double span = s[k - 1] - s[0];
  // The shared chord-stack score joins in only for a stack wholly above the melody whose ends lie
  // 5 to 12 semitones apart with the top at 84 or lower.
  if (all_above && span >= 5 && span <= 12 && s[k - 1] <= 84) {
    std::vector<double> pcs;
    if (pos.chord) pcs.assign(pos.chord->begin(), pos.chord->end());
    cost += output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
        {std::nullopt, std::nullopt, s, pcs, std::span<const double>(pos.cur), m, true});
  }
  return cost;
}

namespace {

// The depth-first search over strictly ascending stacks, counting every
// complete stack it scores against the budget.
struct Search {
  const Position& pos;
  const std::vector<std::vector<double>>& lists;
  std::vector<double> partial;
  std::vector<double> best;
  double best_cost = kInf;
  std::size_t scored = 0;

  bool exhausted() const { return scored >= kStackSearchBudget; }

  void search(std::size_t depth) {
    if (depth == lists.size()) {
      ++scored;
      const double c = above_stack_cost(partial, pos);
      // The margin keeps the earlier stack on a near tie, so the seed passed in survives unless
      // something is really cheaper.
      if (best_cost > c + 1e-6) {
        best = partial;
        best_cost = c;
      }
      return;
    }
    for (const double x : lists[depth]) {
      // Tested before each push, so partial is still balanced when the recursion unwinds. Lists
      // come best first, so the budget goes to the favoured candidates.
      if (exhausted()) return;
      // Lists are ordered by rank, not pitch, so a later entry may still fit: skip this one rather
      // than stop.
      if (depth > 0 && !(x > partial[depth - 1])) continue;
      partial.push_back(x);
      search(depth + 1);
      partial.pop_back();
    }
  }
};

}  // namespace

// best and best_cost are both input and output: they seed the search and stay as they were if no
// complete stack beats them. Returns how many stacks were scored.
std::size_t search_above_stacks(std::vector<double>& best, double& best_cost,
                                const std::vector<std::vector<double>>& lists, const AboveStackPosition& pos) {
  Search s{pos, lists, {}, best, best_cost, 0};
  s.partial.reserve(lists.size());
  s.search(0);
  best = std::move(s.best);
  best_cost = s.best_cost;
  return s.scored;
}

// Rebuilds the stacks of the voices above the melody position by position, then sorts every stack upward.
void run_output_adapter_basic_triads_3v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vAboveCleanupArgs& args) {
  if (args.melodyNotes.empty() || !args.placement || !args.preset || *args.preset != "basic-triads") return;
  if (voice_count < 3 || voices.size() < voice_count) return;
  std::size_t k = 0;
  if (*args.placement == "above") {
    k = voice_count;
  } else if (*args.placement == "both") {
    // The negated comparison also turns away NaN. A fractional count is cut down below, so 2.7
    // gives a stack of 2.
    if (!args.aboveVoiceCount || !(*args.aboveVoiceCount >= 2)) return;
    k = static_cast<std::size_t>(std::trunc(std::min(static_cast<double>(voice_count), *args.aboveVoiceCount)));
  } else {
    return;
  }
  std::size_t n = voices[0].notes.size();
  for (std::size_t i = 1; i < k; ++i) n = std::min(n, voices[i].notes.size());
  if (n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(n, 14000)) return;
  const double ceiling = args.rangeContext.harmonyMaxAbove;
  const AboveStackLookups lookups(args.melodyNotes, args.chordStates, args.tonic, args.scalePitchClasses, ceiling,
                                  voices[0].notes);
  const auto floor_of = [&](std::size_t i) {
    return static_cast<double>(i) == args.bassVoiceIdx ? args.harmonyMinPitchBass : args.harmonyMinPitchUpper;
  };
  const auto write = [&](std::size_t u, const std::vector<double>& s) {
    for (std::size_t i = 0; i < k; ++i) voices[i].notes[u].pitch = s[i];
  };
  for (std::size_t u = 0; u < n; ++u) {
    Position pos;
    pos.scale = lookups.scale;
    // Notes are matched across voices by index; the first voice's start time picks the melody note
    // and chord for the whole position.
    const double t = voices[0].notes[u].start;
    pos.m = lookups.melody_at(u, t);
    pos.chord = lookups.triad_at(t);
    for (std::size_t i = 0; i < k; ++i) pos.cur.push_back(voices[i].notes[u].pitch);
    const double m = pos.m;
    pos.low = std::any_of(pos.cur.begin(), pos.cur.end(), [&](double p) { return p <= m; });
    for (std::size_t v = k; v < voices.size(); ++v)
      if (u < voices[v].notes.size()) pos.others.push_back(voices[v].notes[u].pitch);

    std::vector<std::vector<double>> lists(k);
    bool skip = false;
    for (std::size_t i = 0; i < k && !skip; ++i) {
      const double c0 = pos.cur[i];
      // Decided per voice: one at or under the melody may land on either side, one above it must
      // stay above.
      const bool below = c0 <= m;
      std::vector<double> pool{c0};
      for (const double d : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 12.0}) {
        add_unique(pool, c0 - d);
        add_unique(pool, c0 + d);
      }
      if (pos.chord) {
        if (below) {
          const double anchors[] = {c0, m - 15, m - 12, m - 9, m - 7, m - 5, m - 4, m + 2, m + 5};
          add_chord_tones(pool, anchors, *pos.chord);
        } else {
          const double anchors[] = {c0, m + 2, m + 5, m + 7, m + 9, m + 12};
          add_chord_tones(pool, anchors, *pos.chord);
        }
      }
      const double lo = floor_of(i);
      const auto admissible = [&](double x) { return lo <= x && x <= ceiling && (below || x > m); };
      std::vector<double> list;
      for (const double x : pool)
        if (admissible(x) && lookups.in_scale(x)) list.push_back(x);
      if (list.size() >= 2) {
        tsr::stable_sort_by_key_nan_last(list, [&](double x) { return above_candidate_rank(x, c0, m, i, k, below); });
      }
      // No candidate lies in the scale, so the scale rule is dropped and the nearest pitches
      // within range are taken.
      if (list.empty()) {
        for (const double x : pool)
          if (admissible(x)) list.push_back(x);
        tsr::stable_sort_by_key_nan_last(list, [&](double y) { return std::fabs(y - c0); });
      }
      if (list.size() > 14) list.resize(14);
      // One voice without candidates leaves the whole position out of both the search and the
      // repair; only the final sort still touches it.
      if (list.empty()) skip = true;
      lists[i] = std::move(list);
    }
    if (skip) continue;

    std::vector<double> best = pos.cur;
    double best_cost = above_stack_cost(pos.cur, pos);
    search_above_stacks(best, best_cost, lists, pos);
    // Computed again because the search has overwritten best_cost.
    const double current_cost = above_stack_cost(pos.cur, pos);
    if (best != pos.cur && above_stack_accepts(current_cost, best_cost, pos.low)) write(u, best);

    if (!pos.chord) continue;
    std::vector<double> s;
    for (std::size_t i = 0; i < k; ++i) s.push_back(voices[i].notes[u].pitch);
    double sc = above_stack_cost(s, pos);
    for (std::size_t i = 0; i < k; ++i) {
      if (is_chord_tone(pos, s[i])) continue;
      // The new pitch must fit strictly between its neighbours and above the melody. For 64, 66,
      // 72 over melody 60 the middle voice may use 65 to 71, floor and ceiling permitting, so a C
      // major chord offers only 67.
      const double lower = std::max({m + 1, floor_of(i), i > 0 ? s[i - 1] + 1 : -kInf});
      const double upper = std::min(ceiling, i + 1 < k ? s[i + 1] - 1 : kInf);
      if (lower > upper) continue;
      std::vector<double> pool;
      const double anchors[] = {s[i], m + 2, m + 4, m + 5, m + 7, m + 9, m + 12};
      add_chord_tones(pool, anchors, *pos.chord);
      std::optional<double> chosen;
      double chosen_cost = kInf;
      double chosen_dist = kInf;
      for (const double x : pool) {
        if (!(x <= upper && x != s[i] && x >= lower && x > m && lookups.in_scale(x))) continue;
        std::vector<double> trial = s;
        trial[i] = x;
        const double c = above_stack_cost(trial, pos);
        const double dist = std::fabs(x - s[i]);
        if (chosen_cost > c + 1e-6 || (std::fabs(c - chosen_cost) <= 1e-6 && dist < chosen_dist)) {
          chosen = x;
          chosen_cost = c;
          chosen_dist = dist;
        }
      }
      // A chord tone within 4 semitones is taken even if the stack gets dearer; a farther one must
      // lower the cost. Updating s and sc makes the next voice up judge against the repaired
      // stack.
      if (chosen && (std::fabs(*chosen - s[i]) <= 4 || chosen_cost + 1e-6 < sc)) {
        s[i] = *chosen;
        sc = chosen_cost;
      }
    }
    write(u, s);
  }
  // Runs over every position, including those skipped above, and hands the pitches out from the
  // lowest voice up: 67, 64, 72 becomes 64, 67, 72.
  for (std::size_t u = 0; u < n; ++u) {
    std::vector<double> s;
    for (std::size_t i = 0; i < k; ++i) s.push_back(voices[i].notes[u].pitch);
    std::sort(s.begin(), s.end());
    write(u, s);
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cleanup
