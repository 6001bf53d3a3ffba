/*
 * Moves the one harmony voice above a melody onto fifths and octaves by rewriting pitches in
 * place. When the gate lets the call through, a dynamic-programming search first weighs whole
 * lines of pitches, and narrower passes then adjust single notes against their neighbours. These
 * steps share one Pass that refers to the caller's voice, so each reads the pitches the step
 * before it left and their order matters. Costs are sums of penalties and small rewards where
 * lower is better, and infinity marks a pitch that is not allowed.
 */
#include "families/power_chords/output_adapter_power_chords_single_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "adapter/pitch_arithmetic.hpp"
#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/power_chords/power_chords_support.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_power_chords_single_above_cleanup {

using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;
using power_chords_support::interval_class;
using power_chords_support::perfect_class;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One pitch the path search may give a note, with its own cost and the melody pitch under it. The
// two flags are worked out once, because the search reads them again for each pairing of
// neighbouring options, up to 18 by 18 for each step.
struct Option {
  double x;
  double cost;
  double m;
  // x > m, and whether x stands a perfect interval from m: what a transition reads of x.
  bool above;
  bool perfect;
};

Option option(double x, double cost, double m) { return {x, cost, m, x > m, perfect_class(interval_class(x, m))}; }

// Ranks the interval class against the melody: the fifth is best, then unison or octave, and the
// semitone, tritone and major seventh are worst. The comparisons are exact, so a fractional class
// such as 6.5 matches none of them and gets 170.
double class_value(double o) {
  if (o == 7) return 0;
  if (o == 0) return 34;
  if (o == 5 || o == 8) return 102;
  if (o == 3 || o == 4 || o == 9) return 136;
  if (o == 2 || o == 10) return 204;
  if (o == 1 || o == 6 || o == 11) return 306;
  return 170;
}

// Leaps below 10 semitones cost almost nothing, and from 12 on they are nearly ruled out: 9 costs
// 7.65, 10 costs 212.5 and 12 costs 1280.2. The octave branch must be tested first, since it lies
// inside the range of the other.
double leap_cost(double u) {
  double c = 0.85 * u;
  if (u >= 12) c += (u - 11) * 90 + 1180;
  else if (u >= 10) c += (u - 9) * 24 + 180;
  return c;
}

// Prices the step between two neighbouring notes, and can be negative. Going from 67 over melody
// 60 to 69 over 62 costs 1.7 for the two semitones less 18 for two perfect intervals, so -16.3.
// Changing sides of the melody adds 72.
double transition(const Option& from, const Option& to) {
  double t = leap_cost(std::fabs(to.x - from.x));
  if (from.above != to.above) t += 72;
  if (from.perfect && to.perfect) t -= 18;
  if (!to.above && to.perfect) t -= 12;
  return t;
}

double transition(double p, double pm, double x, double m) { return transition(option(p, 0, pm), option(x, 0, m)); }

// Stable ascending by cost; a NaN cost compares as equal to everything.
template <class T, class Cost>
void sort_by_cost(std::vector<T>& list, Cost cost) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return cost(a) < cost(b); });
}

// Working state for one voice. The voice and the arguments are references and must outlive the
// Pass. The pitch accessor reads the live notes, so an edit at one position is seen at once by its
// neighbours' costs. Without a scale every pitch class is accepted.
struct Pass {
  OutputHarmonyVoice& voice;
  const PowerChordsSingleAboveArgs& args;
  std::optional<std::vector<double>> scale;
  double floor;
  double ceiling;
  // Kept between calls so that the candidate lists reuse its room.
  mutable pitch_arithmetic::UniqueList pool_scratch;

  std::size_t n() const { return voice.notes.size(); }
  double h(std::size_t i) const { return voice.notes[i].pitch; }
  double m(std::size_t i) const {
    return interval_pass_support::melody_pitch_at(args.melodyNotes, i, voice.notes[i].start);
  }
  bool in_scale(double x) const { return !scale || contains(*scale, pc(x)); }
  // The ceiling gives way to the octave above the melody, as long as that is not past 117: with
  // ceiling 84 and melody 76 the limit is 88. A higher configured ceiling stays as it is.
  double upper(double mm) const { return std::max(ceiling, std::min(mm + 12, 117.0)); }

  // Tells whether a fifth or octave above the melody, in the first or second octave, fits under
  // the limit and the scale. The answer decides if pitches below the melody are considered at all.
  bool attainable(double mm) const {
    for (const double g : {7.0, 12.0, 19.0, 24.0})
      if (mm + g <= upper(mm) && in_scale(mm + g)) return true;
    return false;
  }

  double position_cost(double x, double hh, double mm) const { return position_cost(x, hh, mm, attainable(mm)); }

  // position_cost with attainable(mm) already known.
  double position_cost(double x, double hh, double mm, bool attains) const {
    if (x == mm || x > upper(mm) || x < floor || !in_scale(x)) return kInf;
    const double l = std::fabs(x - mm);
    const double o = jsmath::js_rem12(l);
    const double move = 1.1 * std::fabs(x - hh);
    const double v = class_value(o);
    double c = 0;
    // Once a perfect interval above is within reach, anything at or under the melody is refused.
    // With melody 60 and present pitch 72, staying costs 34 - 14 - 16 = 4, while 67 costs 5.5 - 14
    // - 34 = -42.5, so the fifth wins despite the move.
    if (attains) {
      if (x <= mm) return kInf;
      c = move + v - 14 - (o == 7 ? 34 : (o == 0 ? 16 : 0));
    } else if (x > mm) {
      c = move + v - 18 - (o == 7 ? 34 : (o == 0 ? 16 : 0));
    } else {
      // Below the melody the base charge is 128, and each semitone beyond an octave down adds 2,
      // so this side is a last resort.
      c = move + v + 128 + 2 * std::max(mm - x - 12, 0.0) - (o == 7 ? 16 : (o == 0 ? 12 : 0));
    }
    // Close clashes pay on top of their class value, and more above the melody than below it. The
    // second test is reached only when the first fails, so a semitone is not charged twice and a
    // whole tone pays 620 or 260.
    if (l <= 8 && (o == 1 || o == 6 || o == 11)) c += x > mm ? 1700 : 950;
    else if (l <= 6 && (o == 1 || o == 2 || o == 10 || o == 11)) c += x > mm ? 620 : 260;
    return c;
  }

  // The candidate pitches, each with its position cost, cheapest first.
  std::vector<std::pair<double, double>> candidates(double hh, double mm, std::optional<double> q) const {
    pitch_arithmetic::UniqueList& list = pool_scratch;
    list.clear();
    list.add(hh);
    if (q && *q != hh) list.add(*q);
    for (const double off : power_chords_support::kPowerOffsets) {
      list.add(hh + off);
      if (q) list.add(*q + off);
    }
    const double u = upper(mm);
    for (const double x : {mm + 7, mm + 12, mm + 19, mm + 24, mm + 5, mm + 8, mm + 3, mm + 4, u, u - 1, u - 2, u - 3})
      list.add(x);
    const bool attains = attainable(mm);
    // Pitches mirrored below the melody are offered only when no perfect interval above is
    // attainable, since otherwise their cost would be infinite.
    if (!attains) {
      for (const double g : {12.0, 7.0, 19.0, 24.0, 5.0, 8.0, 3.0, 4.0, 15.0, 16.0}) list.add(mm - g);
    }
    std::vector<std::pair<double, double>> costed;
    for (const double x : list.items())
      if (!(x < floor || x > u || x == mm || !in_scale(x))) costed.emplace_back(x, position_cost(x, hh, mm, attains));
    sort_by_cost(costed, [](const std::pair<double, double>& e) { return e.second; });
    // Refused pitches have infinite cost and sort to the end, so this cut drops them first. The
    // present pitch can be cut here too.
    if (costed.size() > 20) costed.resize(20);
    return costed;
  }

  // The neighbourhood cost of x at position i.
  double local(std::size_t i, double x) const {
    const double mm = m(i);
    // Stricter than the position cost: only perfect intervals above the melody pass, and neither
    // neighbour may be more than 12 semitones away.
    if (x < floor || x <= mm || x > upper(mm) || !in_scale(x) || !perfect_class(interval_class(x, mm))) return kInf;
    if (i > 0 && std::fabs(x - h(i - 1)) > 12) return kInf;
    if (i + 1 < n() && std::fabs(h(i + 1) - x) > 12) return kInf;
    double c = position_cost(x, h(i), mm);
    // The step into the note weighs twice as much as the step out of it.
    if (i > 0) c += 0.7 * transition(h(i - 1), m(i - 1), x, mm);
    if (i + 1 < n()) c += 0.35 * transition(x, mm, h(i + 1), m(i + 1));
    return c;
  }

  // The larger leap to the neighbours (0 without one).
  double widest_leap(std::size_t i, double x) const {
    double w = 0;
    if (i > 0) w = std::max(w, std::fabs(x - h(i - 1)));
    if (i + 1 < n()) w = std::max(w, std::fabs(h(i + 1) - x));
    return w;
  }

  // False when some position has no option: the pass stops.
  bool path_choice() {
    const std::size_t count = n();
    std::vector<std::vector<Option>> options(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double hh = h(i);
      const double mm = m(i);
      const std::optional<double> q = i > 0 ? std::optional<double>(h(i - 1)) : std::nullopt;
      const auto cands = candidates(hh, mm, q);
      bool has_hh = false;
      for (const auto& [x, c] : cands) {
        if (x == hh) has_hh = true;
        if (std::isfinite(c)) options[i].push_back(option(x, c, mm));
      }
      // The candidate cut may have dropped the present pitch, so it is put back if it is allowed.
      // It then competes in the cut to 18 like the others.
      if (!has_hh) {
        const double c = position_cost(hh, hh, mm);
        if (std::isfinite(c)) options[i].push_back(option(hh, c, mm));
      }
      sort_by_cost(options[i], [](const Option& o) { return o.cost; });
      if (options[i].size() > 18) options[i].resize(18);
      if (options[i].empty()) return false;
    }
    std::vector<std::vector<double>> cost(count);
    std::vector<std::vector<std::optional<std::size_t>>> back(count);
    for (std::size_t i = 0; i < count; ++i) {
      cost[i].assign(options[i].size(), kInf);
      back[i].assign(options[i].size(), std::nullopt);
    }
    for (std::size_t k = 0; k < options[0].size(); ++k) cost[0][k] = options[0][k].cost;
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t k = 0; k < options[i].size(); ++k) {
        const auto& ok = options[i][k];
        for (std::size_t j = 0; j < options[i - 1].size(); ++j) {
          const auto& oj = options[i - 1][j];
          const double total = cost[i - 1][j] + ok.cost + transition(oj, ok);
          // The small margin keeps the earlier option on a tie, so rounding noise cannot decide
          // the path.
          if (cost[i][k] > total + 1e-6) {
            cost[i][k] = total;
            back[i][k] = j;
          }
        }
      }
    }
    std::optional<std::size_t> end;
    double best = kInf;
    for (std::size_t k = 0; k < options[count - 1].size(); ++k) {
      if (cost[count - 1][k] + 1e-6 < best) {
        best = cost[count - 1][k];
        end = k;
      }
    }
    // Prices the line as it stands, on the same scale as the search. If one present pitch is not
    // allowed the sum is infinite, and any finite path then clears the threshold below.
    double reference = 0;
    for (std::size_t i = 0; i < count; ++i) {
      reference += position_cost(h(i), h(i), m(i));
      if (i > 0) reference += transition(h(i - 1), m(i - 1), h(i), m(i));
    }
    if (!end || !std::isfinite(best)) return true;
    std::vector<double> path(count);
    std::size_t k = *end;
    for (std::size_t i = count; i-- > 0;) {
      path[i] = options[i][k].x;
      if (i > 0) {
        if (!back[i][k]) return true;
        k = *back[i][k];
      }
    }
    // Smaller gains leave the line alone. Written as a negation, the test also rejects a NaN
    // difference.
    if (!(reference - best >= 18)) return true;
    for (std::size_t i = 0; i < count; ++i) voice.notes[i].pitch = path[i];
    return true;
  }

  // Improves notes one by one with neighbours held fixed. Because a change alters the costs next
  // to it, the sweep repeats up to three times and ends early once nothing moves.
  void local_sweeps() {
    for (int sweep = 0; sweep < 3; ++sweep) {
      bool changed = false;
      for (std::size_t i = 0; i < n(); ++i) {
        const double c = h(i);
        const double mm = m(i);
        const double fifth = mm + 7;
        const double l_fifth = local(i, fifth);
        // An exact octave becomes a fifth without comparing costs when the fifth is allowed and
        // within 12 semitones of both neighbours.
        if (c - mm == 12 && std::isfinite(l_fifth) &&
            (widest_leap(i, fifth) <= 12 || local(i, c) > l_fifth + 1e-6)) {
          voice.notes[i].pitch = fifth;
          changed = true;
          continue;
        }
        double best = std::isfinite(l_fifth) ? fifth : c;
        double best_cost = std::isfinite(l_fifth) ? l_fifth : kInf;
        for (const double x : {mm + 12, mm + 19, mm + 24}) {
          const double v = local(i, x);
          if (v + 1e-6 < best_cost) {
            best = x;
            best_cost = v;
          }
        }
        // A present pitch that is not allowed has infinite cost here, so any admissible choice
        // replaces it.
        if (best != c && std::isfinite(best_cost) && local(i, c) > best_cost + 1e-6) {
          voice.notes[i].pitch = best;
          changed = true;
        }
      }
      if (!changed) break;
    }
  }

  // Works forward through the notes whose melody moves, so each is judged against a previous note
  // that may just have changed.
  void parallel_retarget() {
    constexpr double kClasses[] = {0, 7};
    for (std::size_t i = 1; i < n(); ++i) {
      const double mm = m(i);
      const double mp = m(i - 1);
      const double hh = h(i);
      const double hp = h(i - 1);
      if (mm == mp) continue;
      const double dh = hh - hp;
      const double dm = mm - mp;
      // A note is kept when it is already perfect above the melody and moved the same way by at
      // most 11 semitones; 67 to 69 over 60 to 62 qualifies. A held note has direction 0 and never
      // matches, because the melody is known to have moved.
      if (hh > mm && perfect_class(interval_class(hh, mm)) && std::fabs(dh) <= 11 &&
          (dh > 0 ? 1 : (dh < 0 ? -1 : 0)) == (dm > 0 ? 1 : -1))
        continue;
      const auto list = interval_pass_support::parallel_family("above", kClasses, hp, mp, mm, floor, upper(mm), scale);
      if (list.empty()) continue;
      double best = hh;
      double best_cost = kInf;
      for (const double x : list) {
        const double v = local(i, x);
        if (v + 1e-6 < best_cost) {
          best = x;
          best_cost = v;
        }
      }
      // The present pitch's cost is not compared: the cheapest admissible member of the family
      // replaces it unless it is that pitch.
      if (best != hh && std::isfinite(best_cost)) voice.notes[i].pitch = best;
    }
  }

  // Runs last, since the retargeting also admits octaves. The second sweep catches notes freed by
  // the first. Take melody 60, 68 under 72, 80 with both fifths in scale: 67 is 13 away from 80
  // and must wait, 80 becomes 75, and then 72 can become 67.
  void octave_to_fifth() {
    for (int sweep = 0; sweep < 2; ++sweep) {
      bool changed = false;
      for (std::size_t i = 0; i < n(); ++i) {
        const double mm = m(i);
        if (h(i) - mm == 12 && std::isfinite(local(i, mm + 7)) && widest_leap(i, mm + 7) <= 12) {
          voice.notes[i].pitch = mm + 7;
          changed = true;
        }
      }
      if (!changed) break;
    }
  }
};

}  // namespace

// The empty voice and default arguments only fill the references; the position cost reads neither
// of them.
double power_chords_above_position_cost(double x, double current, double melody, double floor, double ceiling,
                                        std::optional<std::span<const double>> scale) {
  OutputHarmonyVoice none;
  const PowerChordsSingleAboveArgs args{};
  const Pass pass{none, args, interval_pass_support::reduced_scale(scale), floor, ceiling, {}};
  return pass.position_cost(x, current, melody);
}

// Re-pitches the one voice above the melody onto parallel fifths and octaves.
void run_output_adapter_power_chords_single_above_cleanup_pass(std::vector<OutputHarmonyVoice>& voices,
                                                               std::size_t voice_count,
                                                               const PowerChordsSingleAboveArgs& args) {
  // The gate compares the number of voices first, so the first voice exists by the time its notes
  // are read. The path search also relies on there being a note.
  if (!power_chords_support::power_chords_gate(args.melodyNotes, args.preset, args.placement, "above", voices.size(),
                                               1) ||
      voice_count != 1 || voices[0].notes.empty())
    return;
  Pass pass{voices[0], args, interval_pass_support::reduced_scale(args.scalePitchClasses), args.harmonyMinPitchUpper,
            args.maxPitch, {}};
  // With no allowed pitch at some position the voice is left exactly as it came, because the
  // search writes only after a full path is found.
  if (!pass.path_choice()) return;
  pass.local_sweeps();
  if (pass.n() >= 2) pass.parallel_retarget();
  pass.octave_to_fifth();
}

}  // namespace harmony_core::engine::output_adapter_power_chords_single_above_cleanup
