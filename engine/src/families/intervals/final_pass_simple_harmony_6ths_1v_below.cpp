/*
 * Rewrites the pitches of the first harmony voice in place so that it runs a sixth, or a sixth
 * plus one or two octaves, under the melody. A pass object derives the pitch limits and the scale
 * once, then runs a fixed series of stages over the voice; each stage reads the pitches the stages
 * before it wrote, so their order matters. Some stages choose note by note from left to right,
 * others search whole lines or windows over lists of candidates and keep the result only if it
 * passes a comparison with the present line. The free functions at the end supply the pitch band,
 * the candidate lists and the costs that the stages share. Only pitches change; note starts stay
 * as they are and tie each note to its melody pitch and chord.
 */
#include "families/intervals/final_pass_simple_harmony_6ths_1v_below.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "harmony_core/jsmath.hpp"
#include "tessiro/panic.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_1v_below {

namespace cm = output_adapter_chord_metadata;
namespace fps = final_pass_sequence_optimizer;
namespace rp = output_adapter_range_policy;
namespace apm = attainable_parallel_motion;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Distances in semitones: 8 and 9 are the minor and major sixth, and adding 12 or 24 gives 20, 21,
// 32 and 33.
constexpr double kSixths[] = {8, 9, 20, 21, 32, 33};
// The same sixths reduced to one octave, as the parallel-motion builder takes them. A class says
// nothing about the octave, so its results still go through is_sixth, where a distance such as 44
// (class 8) is dropped.
constexpr double kSixthClasses[] = {8, 9};

// With no scale set, every pitch passes.
bool in_scale(const SixthsBelowValues& v, double p) { return !v.scale || contains(*v.scale, pc(p)); }

// Takes an absolute distance, so it cannot tell above from below. Callers that need the note under
// the melody test x < m as well.
bool is_sixth(double d) { return contains(kSixths, d); }

// A pitch at class 1, 6 or 11 from the melody, or a whole tone within 5.
bool harsh(double x, double m) {
  const double d = std::fabs(x - m);
  const double k = jsmath::js_rem12(d);
  // The limit of 5 separates a close second from a wide one: distance 2 is harsh, while 14 has the
  // same class 2 and passes.
  return k == 1 || k == 6 || k == 11 || (d <= 5 && (k == 2 || k == 10));
}

// An unknown or empty chord adds nothing, so the choice then rests on the other terms. Callers
// pass a negative value for chord tones, which makes them cheaper.
double chord_term(const Triad& t, double x, double in, double out) {
  if (!t || t->empty()) return 0;
  return contains(*t, pc(x)) ? in : out;
}

// Cost of a melodic step in the leap-window repair. It climbs in three regimes so that an octave
// is nearly ruled out: 9 costs 7.2, 10 costs 296, 11 costs 332 and 12 costs 6380.
double leap2(double l) {
  if (l < 10) return 0.8 * l;
  if (l < 12) return 260 + 36 * (l - 9);
  return 6200 + 180 * (l - 11);
}

// Cost of a step in the continuity smoothing. There is no middle regime here: 11 costs 3.85 and 12
// costs 2724.2.
double leap3(double l) {
  if (l < 12) return 0.35 * l;
  return 2600 + 120 * (l - 11) + 0.35 * l;
}

// Cost of a step in the main search and the greedy stages. It has a fourth regime from 24 up: 9
// costs 8.1, 10 costs 248, 12 costs 1290 and 24 costs 2320.
double leap1(double l) {
  if (l < 10) return 0.9 * l;
  if (l < 12) return 220 + 28 * (l - 9);
  if (l < 24) return 1200 + 90 * (l - 11);
  return 2200 + 120 * (l - 23);
}

// Used for the parallel-motion element of the five-number score, while main_config serves the
// parallel sweep and the leap windows. Changing one leaves the other stages alone.
apm::AttainableParallelMotionScoreOptions strict_config() {
  return interval_pass_support::parallel_options(11, 60, 236, 148, 112);
}

apm::AttainableParallelMotionScoreOptions main_config() {
  return interval_pass_support::parallel_options(11, 54, 210, 136, 96);
}

// Class weights of the local repair and of the fallback key.
double class_weight(double k, double unit) {
  // The unit sets how much the interval matters against the distance moved. With unit 26 a sixth
  // is free, a fifth costs 26, a third 52, an octave 104 and a tritone 208. The last return is
  // reached only when the class is not a whole number from 0 to 11.
  if (k == 8 || k == 9) return 0;
  if (k == 5 || k == 7) return unit;
  if (k == 3 || k == 4) return 2 * unit;
  if (k == 0) return 4 * unit;
  if (k == 2 || k == 10) return 6 * unit;
  if (k == 1 || k == 6 || k == 11) return 8 * unit;
  return 5 * unit;
}

// The graded off-set penalty's class weight (the harsh classes never use it).
double graded_weight(double k) {
  if (k == 8 || k == 9) return 0;
  if (k == 5 || k == 7) return 16;
  if (k == 3 || k == 4) return 32;
  if (k == 0) return 64;
  if (k == 2 || k == 10) return 96;
  return 80;
}

// The sixth-distance pitches under m that continue p in parallel with the
// melody step pm -> m, from `low` up to the band's top, in the builder's
// order.
std::vector<double> parallel_sixths_from(const SixthsBelowValues& v, double p, double pm, double m, double low) {
  std::vector<double> out;
  // The order is kept because callers replace their choice only on a real improvement, so the
  // earlier of two equally cheap pitches wins.
  for (const double x :
       interval_pass_support::parallel_family("below", kSixthClasses, p, pm, m, low, sixths_below_high(v, m), v.scale))
    if (is_sixth(std::fabs(x - m))) out.push_back(x);
  return out;
}

// Holds references to the voices and the arguments, so both must outlive the object. The limits in
// v_ are worked out once at construction and stay fixed through the stages.
class Pass {
 public:
  Pass(std::vector<OutputHarmonyVoice>& voices, const SimpleHarmony6thsBelowArgs& args)
      : voices_(voices), args_(args), v_(sixths_below_values(args)) {}

  // The parallel sweep runs three times, as stages 3, 6 and 13, each time after stages that choose
  // mainly by leap size and may leave notes not moving with the melody. The return to exact sixths
  // comes last, so no later stage disturbs it.
  void run() {
    auto& notes = voices_[0].notes;
    if (notes.empty()) return;
    repair_invalid_notes();
    run_main_sixth_search();
    parallel_repair_sweep();
    run_leap_window_repair();
    rechoose_leaps();
    parallel_repair_sweep();
    rechoose_parallel_motion();
    rechoose_leaps_again();
    smooth_continuity();
    run_strict_searches();
    touch_up_leaps();
    parallel_repair_sweep();
    restore_exact_sixths();
  }

 private:
  std::size_t size() const { return voices_[0].notes.size(); }
  double pitch(std::size_t i) const { return voices_[0].notes[i].pitch; }
  double start(std::size_t i) const { return voices_[0].notes[i].start; }
  // Looked up afresh on each call. No stage changes a note's start, so a note keeps the same
  // melody pitch through the whole pass.
  double melody(std::size_t i) const { return interval_pass_support::melody_pitch_at(args_.melodyNotes, i, start(i)); }
  Triad triad(std::size_t i) const {
    // Without a tonic the lookup uses 0. Like the melody, the chord depends on the start time and
    // not on the note's pitch.
    return sixths_below_chord_triad_at(args_.chordStates, args_.tonic.value_or(0), start(i));
  }

  // Stage 1: a note out of range, off the scale, not under the melody or
  // harsh against it takes the best pitch under it (or, with none there and
  // the note under its band, above it) when that is 14 cheaper.
  void repair_invalid_notes() {
    // Moves from the present pitch, which is itself put in the list first. Steps of 6, 10 and 11
    // are absent in both directions, though a gap measured from the melody can still yield such a
    // move.
    static constexpr double kOffsets[] = {-12, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 12};
    const double above_ceiling = args_.rangeContext.harmonyMaxAbove;
    // May be NaN, meaning no limit; the search above the melody then begins one semitone over it.
    const double upper_floor = args_.harmonyMinPitchUpper;
    for (std::size_t i = 0; i < size(); ++i) {
      const double h = pitch(i);
      const double m = melody(i);
      const double lo = sixths_below_low(v_, m);
      const double up = sixths_below_high(v_, m);
      // Being a sixth is not required here. A third or a fifth under the melody that is in range
      // and in the scale stays as it is, and the main search deals with it next.
      if (lo <= h && h < m && h <= up && in_scale(v_, h) && !harsh(h, m)) continue;
      const auto build = [&](std::initializer_list<double> melody_gaps, bool below) {
        std::vector<double> raw = {h};
        for (const double o : kOffsets) append_unique(raw, h + o);
        for (const double g : melody_gaps) append_unique(raw, below ? m - g : m + g);
        const double low = below ? lo : (std::isnan(upper_floor) ? m + 1 : std::max(m + 1, upper_floor));
        const double high = below ? up : above_ceiling;
        std::vector<double> kept;
        for (const double x : raw)
          if (low <= x && x <= high && (below ? x < m : x > m) && in_scale(v_, x)) kept.push_back(x);
        std::stable_sort(kept.begin(), kept.end(),
                         [&](double a, double b) { return std::fabs(a - h) < std::fabs(b - h); });
        // The cut to the 18 nearest comes before the harsh pitches are dropped, so harsh ones use
        // up places and the list can end shorter than 18, or empty.
        if (kept.size() > 18) kept.resize(18);
        std::vector<double> out;
        for (const double x : kept)
          if (!harsh(x, m)) out.push_back(x);
        return out;
      };
      const auto below_list = build({9, 8, 7, 5, 4, 3, 12}, true);
      const auto above_list = build({3, 4, 5, 7, 8, 9, 12}, false);
      const Triad t = triad(i);
      // The present pitch is priced by the same rule as its rivals. It starts as the best choice,
      // so a note with no cheaper rival keeps its pitch.
      const double c0 = sixths_below_local_candidate_cost(v_, h, h, m, t);
      double b = h;
      double b_cost = c0;
      std::optional<double> a;
      double a_cost = kInf;
      if (!below_list.empty()) {
        for (const double x : below_list) {
          const double c = sixths_below_local_candidate_cost(v_, x, h, m, t);
          // The small margin lets equal costs, or costs that differ only by rounding, leave the
          // earlier choice in place. The other greedy choices use the same margin.
          if (c + 1e-6 < b_cost) {
            b = x;
            b_cost = c;
          }
        }
      } else {
        for (const double x : above_list) {
          const double k = jsmath::js_rem12(std::fabs(x - m));
          // Above the melody the order of preference differs from below: thirds are free, then
          // fifths and fourths, then sixths. The starting value of 96 stays only for a class that
          // none of the tests names.
          double w = 96;
          if (k == 3 || k == 4)
            w = 0;
          else if (k == 5 || k == 7)
            w = 24;
          else if (k == 8 || k == 9)
            w = 48;
          else if (k == 0)
            w = 120;
          else if (k == 2 || k == 10)
            w = 168;
          // The flat 42 is the price of crossing over the melody. With h 58, m 60 and x 64 the
          // class is 4, so the cost is 1.6 * 6 + 42 = 51.6, or 45.6 when x is a chord tone.
          const double c = 1.6 * std::fabs(x - h) + 42 + w + chord_term(t, x, -6, 10);
          if (c + 1e-6 < a_cost) {
            a = x;
            a_cost = c;
          }
          if (c + 1e-6 < b_cost) {
            b = x;
            b_cost = c;
          }
        }
      }
      // A note under its band with nothing usable beneath the melody goes above it whatever the
      // cost. Otherwise a change needs a saving of 14, so a saving of 10 leaves the note alone,
      // unless the note was under the band and the new pitch is not.
      if (h < lo && below_list.empty() && a) {
        voices_[0].notes[i].pitch = *a;
      } else if (b != h && (c0 - b_cost >= 14 || (h < lo && b >= lo))) {
        voices_[0].notes[i].pitch = b;
      }
    }
  }

  // Stage 2: the whole line again among the sixths under the melody (or
  // fallback pitches where there are none), kept when it removes a leap or a
  // note at or over the melody, or is 6 cheaper.
  void run_main_sixth_search() {
    // Rows exist only for notes that have candidates, so row k need not be note k; index leads
    // back to the note. noOffset marks a row without sixths, which turns on the milder fallback
    // pricing.
    struct Row {
      std::vector<double> candidates;
      Triad triad;
      std::size_t index = 0;
      double melody = 0;
      double pitch = 0;
      bool noOffset = false;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < size(); ++i) {
      const double h = pitch(i);
      const double m = melody(i);
      const double lo = sixths_below_low(v_, m);
      const double up = sixths_below_high(v_, m);
      const auto offsets = sixths_below_offset_candidates(v_, h, m);
      std::vector<double> fallback;
      if (offsets.empty()) {
        const Triad t = triad(i);
        // The band holds at most the pitches from lo up to m - 1, so the walk
        // is bounded by the melody pitch itself.
        if (lo <= up && up - lo <= 128)
          for (double p = lo; p <= up; p += 1)
            if (!harsh(p, m) && in_scale(v_, p) && !is_sixth(std::fabs(p - m))) fallback.push_back(p);
        std::stable_sort(fallback.begin(), fallback.end(), [&](double a, double b) {
          return sixths_below_fallback_sort_key(a, h, m, t) < sixths_below_fallback_sort_key(b, h, m, t);
        });
        if (fallback.size() > 12) fallback.resize(12);
      }
      // A note without candidates keeps its pitch and gets no row. The rows on either side of it
      // are then costed, and their leaps counted, as if they were neighbours.
      if (offsets.empty() && fallback.empty()) continue;
      std::vector<double> candidates;
      // The present pitch competes only if it is a valid sixth, or a valid non-harsh pitch where
      // no sixth is available. In other cases it is left out, and the search has to move the note.
      const bool h_ok = h < m && lo <= h && h <= up && in_scale(v_, h) &&
                        (is_sixth(std::fabs(h - m)) ||
                         (offsets.empty() && !harsh(h, m) && !is_sixth(std::fabs(h - m))));
      if (h_ok) candidates.push_back(h);
      for (const double x : offsets) candidates.push_back(x);
      for (const double x : fallback) candidates.push_back(x);
      // A present pitch that is already a sixth is in the list twice, and unique removes only
      // adjacent equals, so the sort has to come first.
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      rows.push_back({std::move(candidates), triad(i), i, m, h, offsets.empty()});
    }
    if (rows.empty()) return;
    std::vector<std::vector<double>> lists;
    std::vector<double> current;
    for (const Row& r : rows) {
      lists.push_back(r.candidates);
      current.push_back(r.pitch);
    }
    const fps::NodeCost node = [&](std::size_t k, double x) {
      const Row& r = rows[k];
      return sixths_below_candidate_cost(v_, x, r.pitch, r.melody, r.triad, r.noOffset);
    };
    const fps::TransitionCost trans = [](std::size_t, std::size_t, double p, double x) {
      return leap1(std::fabs(x - p));
    };
    const auto run = fps::optimize_final_pass_sequence(lists, current, node, trans);
    if (!run.bestPath) return;
    const auto count = [&](const std::vector<double>& seq) {
      std::pair<int, int> c{0, 0};
      for (std::size_t k = 0; k < seq.size(); ++k) {
        if (k > 0 && std::fabs(seq[k] - seq[k - 1]) >= 12) ++c.first;
        if (rows[k].melody <= seq[k]) ++c.second;
      }
      return c;
    };
    const auto [new_leaps, new_over] = count(*run.bestPath);
    const auto [old_leaps, old_over] = count(current);
    // Scores are costs, so a positive difference is a saving: 250 against 245 saves 5 and, with no
    // leap or crossing removed, the old line stays.
    if (new_leaps < old_leaps || new_over < old_over || run.currentPathScore - run.bestPathScore >= 6)
      for (std::size_t k = 0; k < rows.size(); ++k) voices_[0].notes[rows[k].index].pitch = (*run.bestPath)[k];
  }

  // A note not at a sixth under the melody, or not moving with it, takes the
  // cheapest pitch that continues the note before in parallel at a sixth.
  void parallel_repair_sweep() {
    const std::size_t n = size();
    if (n < 2) return;
    const auto config = main_config();
    for (std::size_t k = 1; k < n; ++k) {
      const double m = melody(k);
      const double pm = melody(k - 1);
      // A repeated melody pitch gives no direction to follow, so the note is left alone.
      if (pm == m) continue;
      const double big_n = pitch(k);
      // This is the pitch after any repair in the previous turn, so a correction carries forward
      // along the line.
      const double o = pitch(k - 1);
      const double up = sixths_below_high(v_, m);
      const bool in_place = m > big_n && big_n <= up && big_n >= v_.floor && is_sixth(std::fabs(big_n - m)) &&
                            in_scale(v_, big_n);
      const auto sign = [](double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); };
      // A note that stands still while the melody moves has sign 0 and fails. With melody 60 to 61
      // and harmony 52 to 52, the note is still a sixth (9) under, yet it is chosen again.
      if (in_place && std::fabs(big_n - o) <= 11 && sign(big_n - o) == sign(m - pm)) continue;
      const auto attempt = [&](double low) { return parallel_sixths_from(v_, o, pm, m, low); };
      // Pitches from 40 up are tried first, and the range is opened down to the floor only if
      // there are none. A note already at 40 or higher refuses that second list, so the sweep does
      // not pull it into the low register.
      std::vector<double> candidates = attempt(std::max(v_.floor, 40.0));
      bool second = false;
      if (candidates.empty()) {
        candidates = attempt(v_.floor);
        second = true;
      }
      if (candidates.empty() || (second && big_n >= 40)) continue;
      const Triad t = triad(k);
      std::optional<double> z;
      std::optional<double> mz;
      if (k + 1 < n) {
        z = pitch(k + 1);
        mz = melody(k + 1);
      }
      // True when the note is a valid sixth and within an octave of both neighbours. Better
      // parallel motion must then not be bought with a new leap to the next note.
      const bool strict = z && in_place && std::fabs(big_n - o) < 12 && std::fabs(*z - big_n) < 12;
      double choice = big_n;
      double choice_cost = kInf;
      for (const double x : candidates) {
        if (z) {
          const bool far = std::fabs(*z - x) >= 12;
          // A low note that is now near the next one may take a pitch that leaps to it only if
          // that pitch has a parallel sixth to go on to at the next melody note. The loop reaches
          // that note next and can then move it.
          if (big_n >= 40 || std::fabs(*z - big_n) >= 12) {
            if (strict && far) continue;
          } else if (far && (strict || sixths_below_parallel_successors(v_, x, m, *mz).empty())) {
            continue;
          }
        }
        // Stays infinite for a pitch that fails a basic test, and the finite check after the loop
        // keeps such a pitch from being written.
        double cost = kInf;
        if (is_sixth(std::fabs(x - m)) && x < m && x >= v_.floor && in_scale(v_, x) && std::fabs(x - o) <= 11)
          cost = sixths_below_candidate_cost(v_, x, big_n, m, t, false) + 0.45 * leap1(std::fabs(x - o)) +
                 0.7 * apm::score_attainable_parallel_motion(config, o, x, pm, m);
        if (cost + 1e-6 < choice_cost) {
          choice = x;
          choice_cost = cost;
        }
      }
      if (std::isfinite(choice_cost) && choice != big_n) voices_[0].notes[k].pitch = choice;
    }
  }

  std::vector<double> parallel_sixths(double p, double mp, double m, double low) const {
    return parallel_sixths_from(v_, p, mp, m, low);
  }

  // Stage 4: optimizer runs over merged windows around each leap, kept when
  // they remove a leap without adding low notes or notes over the melody.
  void run_leap_window_repair() {
    const std::size_t n = size();
    std::vector<std::pair<std::size_t, std::size_t>> windows;
    for (std::size_t i = 1; i < n; ++i) {
      if (!(std::fabs(pitch(i) - pitch(i - 1)) >= 12)) continue;
      const std::size_t end = std::min(i + 1, n - 1);
      // Windows that overlap or touch are joined, so no note lies in two of them. Leaps into notes
      // 4 and 7 give 3 to 5 and 6 to 8, which become 3 to 8.
      if (!windows.empty() && windows.back().second + 1 >= i - 1)
        windows.back().second = std::max(windows.back().second, end);
      else
        windows.emplace_back(i - 1, end);
    }
    const auto config = main_config();
    // The windows are fixed before any edit, but their rows are read inside the loop, so a later
    // window sees the pitches an earlier one wrote.
    for (const auto& [s, e] : windows) {
      struct Row {
        // Fixed neighbours outside the window. Left is set only on the first row and right only on
        // the last, and neither at the ends of the line.
        std::optional<double> leftPitch, leftMelody, rightPitch, rightMelody;
        std::vector<double> candidates;
        Triad triad;
        std::size_t index = 0;
        double melody = 0;
        double pitch = 0;
      };
      std::vector<Row> rows;
      for (std::size_t i = s; i <= e; ++i) {
        Row r;
        r.index = i;
        r.melody = melody(i);
        r.pitch = pitch(i);
        r.candidates = sixths_below_position_candidates(v_, r.pitch, r.melody);
        r.triad = triad(i);
        if (i == s && s > 0) {
          r.leftPitch = pitch(s - 1);
          r.leftMelody = melody(s - 1);
        }
        if (i == e && e + 1 < n) {
          r.rightPitch = pitch(e + 1);
          r.rightMelody = melody(e + 1);
        }
        rows.push_back(std::move(r));
      }
      std::vector<std::vector<double>> lists;
      std::vector<double> current;
      for (const Row& r : rows) {
        lists.push_back(r.candidates);
        current.push_back(r.pitch);
      }
      const fps::NodeCost node = [&](std::size_t k, double x) {
        const Row& r = rows[k];
        const double m = r.melody;
        const double d = std::fabs(x - m);
        // The candidate list falls back to the present pitch when there is no sixth, so validity
        // is tested again here and a bad pitch gets an infinite cost.
        if (x >= m || x < v_.floor || !is_sixth(d) || !in_scale(v_, x)) return kInf;
        double cost = 0.4 * sixths_below_candidate_cost(v_, x, r.pitch, m, r.triad, false) + 0.15 * std::fabs(x - r.pitch);
        // The border at 40 is steep: 40 earns 24, 39 costs 302 and 38 costs 344.
        cost += x < 40 ? 260 + 42 * (40 - x) : -24;
        cost += d >= 32 ? 26 : (d >= 20 ? 10 : 0);
        if (r.leftPitch) {
          const double p = *r.leftPitch;
          if (r.leftMelody) {
            // If the note before the window has parallel continuations, only those are allowed. If
            // it has none, the other candidates stay open, so the window is not blocked.
            const auto q = parallel_sixths(p, *r.leftMelody, m, v_.floor);
            if (!q.empty() && !contains(q, x)) return kInf;
          }
          cost += 0.8 * leap2(std::fabs(x - p));
          if (r.leftMelody) cost += 0.12 * apm::score_attainable_parallel_motion(config, p, x, *r.leftMelody, m);
        }
        if (r.rightPitch) {
          const double q = *r.rightPitch;
          cost += 0.6 * leap2(std::fabs(q - x));
          if (r.rightMelody) cost += 0.08 * apm::score_attainable_parallel_motion(config, x, q, m, *r.rightMelody);
        }
        return cost;
      };
      const fps::TransitionCost trans = [&](std::size_t pk, std::size_t k, double p, double x) {
        // The same rule inside the window: a parallel continuation is compulsory where one exists,
        // and the leap cost decides among what is left.
        const auto q = parallel_sixths(p, rows[pk].melody, rows[k].melody, v_.floor);
        if (!q.empty() && !contains(q, x)) return kInf;
        return leap2(std::fabs(x - p));
      };
      const auto run = fps::optimize_final_pass_sequence(lists, current, node, trans);
      if (!run.bestPath) continue;
      // The fixed neighbours are counted with the window, so a leap pushed out to its edge is
      // still seen. Low notes and crossings are counted for the window's own notes only.
      const auto profile = [&](const std::vector<double>& seq) {
        std::vector<double> line;
        if (rows.front().leftPitch) line.push_back(*rows.front().leftPitch);
        line.insert(line.end(), seq.begin(), seq.end());
        if (rows.back().rightPitch) line.push_back(*rows.back().rightPitch);
        int leaps = 0;
        for (std::size_t k = 1; k < line.size(); ++k)
          if (std::fabs(line[k] - line[k - 1]) >= 12) ++leaps;
        int low = 0;
        int over = 0;
        for (std::size_t k = 0; k < seq.size(); ++k) {
          if (seq[k] < 40) ++low;
          if (rows[k].melody <= seq[k]) ++over;
        }
        return std::tuple<int, int, int>{leaps, low, over};
      };
      const auto [new_leaps, new_low, new_over] = profile(*run.bestPath);
      const auto [old_leaps, old_low, old_over] = profile(current);
      if (new_leaps < old_leaps && new_low <= old_low && new_over <= old_over)
        for (std::size_t k = 0; k < rows.size(); ++k) voices_[0].notes[rows[k].index].pitch = (*run.bestPath)[k];
    }
  }

  // Stage 5: a note that still leaps takes the cheapest sixth within an
  // octave of the note before, parallel continuations first.
  void rechoose_leaps() {
    const std::size_t n = size();
    for (std::size_t i = 1; i < n; ++i) {
      const double h = pitch(i);
      const double p = pitch(i - 1);
      if (!(std::fabs(h - p) >= 12)) continue;
      const double m = melody(i);
      std::optional<double> q;
      if (i + 1 < n) q = pitch(i + 1);
      std::vector<double> a;
      // Only continuations from 40 up count as preferred. They head the list, so they win ties,
      // and each also earns 18 in the cost; lower ones can still come in through the position
      // candidates.
      for (const double x : parallel_sixths(p, melody(i - 1), m, v_.floor))
        if (x >= 40) a.push_back(x);
      std::vector<double> candidates = a;
      for (const double x : sixths_below_position_candidates(v_, h, m)) append_unique(candidates, x);
      const Triad t = triad(i);
      std::optional<double> winner;
      double best = kInf;
      for (const double x : candidates) {
        const double d = std::fabs(x - m);
        // The note was picked because it lies 12 or more from p, so requiring less than 12 shuts
        // out its present pitch.
        if (!(x < m && x >= v_.floor && is_sixth(d) && std::fabs(x - p) < 12 && in_scale(v_, x))) continue;
        // With p 50, h 64, m 72 and x 52 the distance is 20, which gives 8 * 2 + 10 + 0.15 * 12 =
        // 27.8 before the other terms. The step from the note before weighs most.
        double cost = 8 * std::fabs(x - p) + (d >= 32 ? 24 : (d >= 20 ? 10 : 0)) + 0.15 * std::fabs(x - h);
        if (contains(a, x)) cost -= 18;
        cost += x < 40 ? 24 * (40 - x) + 180 : -12;
        // A leap to the next note is dear but not forbidden, since the loop comes to that note
        // afterwards.
        if (q) cost += 0.45 * std::fabs(*q - x) + (std::fabs(*q - x) >= 12 ? 220 : 0);
        cost += chord_term(t, x, -4, 4);
        if (cost + 1e-6 < best) {
          winner = x;
          best = cost;
        }
      }
      if (winner && *winner != h) voices_[0].notes[i].pitch = *winner;
    }
  }

  // Stage 8: a note that still leaps takes the cheapest sixth within 11 of
  // the note before (and of the next one when that step was small).
  void rechoose_leaps_again() {
    const std::size_t n = size();
    for (std::size_t i = 1; i < n; ++i) {
      const double h = pitch(i);
      const double p = pitch(i - 1);
      if (!(std::fabs(h - p) >= 12)) continue;
      const double m = melody(i);
      std::optional<double> q;
      bool small = false;
      if (i + 1 < n) {
        q = pitch(i + 1);
        // Records that the step to the next note was fine before the change. A candidate that
        // would break it is then refused, so the leap is not just passed along.
        small = std::fabs(*q - h) < 12;
      }
      const auto offsets = sixths_below_offset_candidates(v_, h, m);
      if (offsets.empty()) continue;
      const Triad t = triad(i);
      std::optional<double> winner;
      double best = kInf;
      for (const double x : offsets) {
        if (!(is_sixth(std::fabs(x - m)) && x < m && x >= v_.floor && in_scale(v_, x) && std::fabs(x - p) <= 11))
          continue;
        if (small && !(std::fabs(*q - x) <= 11)) continue;
        double cost = sixths_below_candidate_cost(v_, x, h, m, t, false) + 0.45 * leap1(std::fabs(x - p));
        // Comes on top of the low-register charge already in the candidate cost, so a pitch under
        // 40 wins in practice only when higher ones are missing or very costly.
        if (x < 40) cost += 2000;
        if (q) {
          cost += 0.18 * leap1(std::fabs(*q - x));
          // A small reward when the next note, as it stands, is already a parallel continuation of
          // this candidate.
          if (contains(parallel_sixths(x, m, melody(i + 1), v_.floor), *q)) cost -= 8;
        }
        if (cost + 1e-6 < best) {
          winner = x;
          best = cost;
        }
      }
      if (winner && *winner != h) voices_[0].notes[i].pitch = *winner;
    }
  }

  // Stage 7: a note that does not move with the melody in parallel sixths
  // takes the cheapest parallel continuation of the note before.
  void rechoose_parallel_motion() {
    const std::size_t n = size();
    for (std::size_t i = 1; i < n; ++i) {
      const double m = melody(i);
      const double pm = melody(i - 1);
      if (m == pm) continue;
      const double h = pitch(i);
      const double p = pitch(i - 1);
      const double k = jsmath::js_rem12(std::fabs(h - m));
      const auto sign = [](double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); };
      // Looser than the test in the parallel sweep: scale, floor and octave are not examined, only
      // the class of the sixth, the step size and the direction.
      if (h < m && (k == 8 || k == 9) && std::fabs(h - p) <= 11 && sign(h - p) == sign(m - pm)) continue;
      // There is no second try below 40 here; with no continuation from 40 up the note keeps its
      // pitch.
      const auto a = parallel_sixths(p, pm, m, std::max(v_.floor, 40.0));
      if (a.empty()) continue;
      const Triad t = triad(i);
      std::optional<double> winner;
      double best = kInf;
      for (const double x : a) {
        double cost = sixths_below_candidate_cost(v_, x, h, m, t, false) + 0.6 * leap1(std::fabs(x - p));
        if (i + 1 < n) cost += 0.3 * leap1(std::fabs(pitch(i + 1) - x));
        if (cost + 1e-6 < best) {
          winner = x;
          best = cost;
        }
      }
      if (winner && *winner != h) voices_[0].notes[i].pitch = *winner;
    }
  }

  // Stage 9: one run over the sixths of every note when leaps or notes over
  // the melody remain, kept when it has fewer leaps and no more low notes.
  void smooth_continuity() {
    const std::size_t n = size();
    struct Row {
      std::vector<double> candidates;
      Triad triad;
      double melody = 0;
      double pitch = 0;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < n; ++i) {
      Row r{sixths_below_offset_candidates(v_, pitch(i), melody(i)), triad(i), melody(i), pitch(i)};
      // A note without sixths keeps its pitch as the only candidate, so row k is note k here and
      // the result can be written back without an index.
      if (r.candidates.empty()) r.candidates = {r.pitch};
      rows.push_back(std::move(r));
    }
    const auto measure = [&](const std::vector<double>& seq) {
      double leaps = 0;
      double low = 0;
      for (std::size_t k = 0; k < seq.size(); ++k) {
        // One pitch at or over the melody makes both counts infinite. A present line with such a
        // note is therefore always searched, loses to a new line without one, and a new line with
        // one cannot win.
        if (seq[k] >= rows[k].melody) return std::pair<double, double>{kInf, kInf};
        if (k > 0 && std::fabs(seq[k] - seq[k - 1]) >= 12) ++leaps;
        if (seq[k] < 40) ++low;
      }
      return std::pair<double, double>{leaps, low};
    };
    std::vector<std::vector<double>> lists;
    std::vector<double> current;
    for (const Row& r : rows) {
      lists.push_back(r.candidates);
      current.push_back(r.pitch);
    }
    const auto [old_leaps, old_low] = measure(current);
    if (old_leaps == 0) return;
    const auto smoothing = interval_pass_support::parallel_options(11, 58, 230, 146, 108);
    const fps::NodeCost node = [&](std::size_t k, double x) {
      const Row& r = rows[k];
      const double d = std::fabs(x - r.melody);
      double cost = 0.18 * std::fabs(x - r.pitch);
      if (x >= r.melody) cost += 5000;
      if (x < 40) cost += 380 + 42 * (40 - x);
      cost += d >= 32 ? 34 : (d >= 20 ? 10 : 0);
      return cost + chord_term(r.triad, x, -8, 8);
    };
    const fps::TransitionCost trans = [&](std::size_t pk, std::size_t k, double p, double x) {
      const double pm = rows[pk].melody;
      const double m = rows[k].melody;
      double cost = 0.55 * apm::score_attainable_parallel_motion(smoothing, p, x, pm, m) + leap3(std::fabs(x - p));
      // Charges a change of octave register between neighbours, such as a gap of 9 followed by one
      // of 21.
      if ((pm - p >= 20) != (m - x >= 20)) cost += 12;
      return cost;
    };
    const auto run = fps::optimize_final_pass_sequence(lists, current, node, trans);
    if (!run.bestPath) return;
    const auto [new_leaps, new_low] = measure(*run.bestPath);
    if (new_leaps < old_leaps && new_low <= old_low)
      for (std::size_t k = 0; k < n; ++k) voices_[0].notes[k].pitch = (*run.bestPath)[k];
  }

  // A five-number score of a line: leaps, low notes, movement, rounded
  // parallel motion, drift; compared element by element.
  using LexScore = std::array<double, 5>;

  // From 2^52 up a double has no fractional part, so there is nothing to round, and infinities
  // pass through unchanged. Rounding makes tiny differences in parallel motion count as ties,
  // which drift can then settle.
  static double rounded(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) return x;
    return jsmath::js_round(x);
  }

  double strict_parallel(double from, double to, double mf, double mt) const {
    if (mf == mt) return 0;
    return rounded(apm::score_attainable_parallel_motion(strict_config(), from, to, mf, mt));
  }

  // A note's candidates with its melody and present pitch; index leads back to the voice, since a
  // window's rows start at 0.
  struct LexRow {
    std::vector<double> candidates;
    std::size_t index = 0;
    double melody = 0;
    double pitch = 0;
  };

  // Covers notes a up to but not including b. A note without sixths keeps its own pitch as the
  // single candidate, so no row is empty.
  std::vector<LexRow> lex_rows(std::size_t a, std::size_t b) const {
    std::vector<LexRow> rows;
    for (std::size_t i = a; i < b; ++i) {
      LexRow r{sixths_below_offset_candidates(v_, pitch(i), melody(i)), i, melody(i), pitch(i)};
      if (r.candidates.empty()) r.candidates = {r.pitch};
      rows.push_back(std::move(r));
    }
    return rows;
  }

  // The score of pitches over rows with optional fixed neighbours (pitch,
  // melody); five infinities when a pitch is not under its melody.
  LexScore segment_score(const std::vector<double>& xs, const std::vector<LexRow>& rows,
                         const std::optional<std::pair<double, double>>& left,
                         const std::optional<std::pair<double, double>>& right) const {
    // The loops index the rows by position in xs, so shorter rows would be read past their end.
    if (xs.size() != rows.size()) tsr::panic("sixths below: a score over rows of another length");
    LexScore s{0, 0, 0, 0, 0};
    if (xs.empty()) return s;
    for (std::size_t j = 0; j < xs.size(); ++j)
      if (xs[j] >= rows[j].melody) return {kInf, kInf, kInf, kInf, kInf};
    // Adds one step to the leap, movement and parallel elements. Low notes and drift belong to
    // single notes and are added once each further down, so the fixed neighbours do not count
    // there.
    const auto step = [&](double from, double to, double mf, double mt) {
      const double d = std::fabs(to - from);
      if (d >= 12) s[0] += 1;
      s[2] += d;
      s[3] += strict_parallel(from, to, mf, mt);
    };
    if (left) step(left->first, xs[0], left->second, rows[0].melody);
    for (std::size_t j = 1; j < xs.size(); ++j) step(xs[j - 1], xs[j], rows[j - 1].melody, rows[j].melody);
    if (right) step(xs.back(), right->first, rows.back().melody, right->second);
    for (std::size_t j = 0; j < xs.size(); ++j) {
      if (xs[j] < 40) s[1] += 1;
      s[4] += std::fabs(xs[j] - rows[j].pitch);
    }
    return s;
  }

  // The smallest-score path through the rows' candidates (earlier candidates
  // win ties); none when nothing is reached.
  std::optional<std::vector<double>> lex_search(const std::vector<LexRow>& rows,
                                                const std::optional<std::pair<double, double>>& left,
                                                const std::optional<std::pair<double, double>>& right,
                                                bool windowed) const {
    // The best score of a path ending at this candidate, and the candidate of the row before that
    // it came from. The first row has no back link.
    struct State {
      bool reached = false;
      LexScore score{};
      std::optional<std::size_t> back;
    };
    std::vector<std::vector<State>> table(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      table[r].resize(rows[r].candidates.size());
      for (std::size_t k = 0; k < rows[r].candidates.size(); ++k) {
        const double c = rows[r].candidates[k];
        State& st = table[r][k];
        if (r == 0) {
          st.reached = true;
          // Such a pitch can only be the row's lone fallback, so every path through the window
          // carries infinities. Later rows are not tested here; the caller's segment_score turns
          // the path down.
          if (windowed && c >= rows[0].melody) {
            st.score = {kInf, kInf, kInf, kInf, kInf};
            continue;
          }
          st.score = {0, c < 40 ? 1.0 : 0.0, 0, 0, std::fabs(c - rows[0].pitch)};
          if (left) {
            st.score[0] = std::fabs(c - left->first) >= 12 ? 1 : 0;
            st.score[2] = std::fabs(c - left->first);
            st.score[3] = strict_parallel(left->first, c, left->second, rows[0].melody);
          }
          continue;
        }
        for (std::size_t j = 0; j < table[r - 1].size(); ++j) {
          const State& prev = table[r - 1][j];
          if (!prev.reached) continue;
          const double p = rows[r - 1].candidates[j];
          // Keeping one score per candidate is enough because the elements only add up: the same
          // further step added to two scores leaves their order as it was.
          LexScore t = prev.score;
          t[0] += std::fabs(c - p) >= 12 ? 1 : 0;
          t[1] += c < 40 ? 1 : 0;
          t[2] += std::fabs(c - p);
          t[3] += strict_parallel(p, c, rows[r - 1].melody, rows[r].melody);
          t[4] += std::fabs(c - rows[r].pitch);
          if (!st.reached || t < st.score) {
            st.reached = true;
            st.score = t;
            st.back = j;
          }
        }
      }
    }
    // Needs at least one row, as the subtraction would wrap on none. Callers keep to this: the
    // whole line has two notes or more, and a window holds both ends of a leap.
    const std::size_t last = rows.size() - 1;
    std::optional<std::size_t> pick;
    LexScore best{};
    for (std::size_t k = 0; k < table[last].size(); ++k) {
      if (!table[last][k].reached) continue;
      LexScore t = table[last][k].score;
      // The step to the fixed right neighbour is added before the final pick, since the cheapest
      // path inside the window may end badly placed for it.
      if (right) {
        const double c = rows[last].candidates[k];
        t[0] += std::fabs(right->first - c) >= 12 ? 1 : 0;
        t[2] += std::fabs(right->first - c);
        t[3] += strict_parallel(c, right->first, rows[last].melody, right->second);
      }
      if (!pick || t < best) {
        pick = k;
        best = t;
      }
    }
    if (!pick) return std::nullopt;
    std::vector<double> path(rows.size());
    std::size_t k = *pick;
    for (std::size_t r = rows.size(); r-- > 0;) {
      path[r] = rows[r].candidates[k];
      if (r == 0) break;
      if (!table[r][k].back) return std::nullopt;
      k = *table[r][k].back;
    }
    return path;
  }

  // Scores compare from the first element on, so one leap fewer outweighs any growth in movement.
  // The second test limits the price: 1 leap and 0 low notes against 0 leaps and 2 low notes is
  // refused, because 2 more low notes exceed the 1 leap saved.
  static bool accept_lex(const LexScore& now, const LexScore& next) {
    return next < now && next[1] - now[1] <= std::max(0.0, now[0] - next[0]);
  }

  // Stages 10 and 11: the whole line, then windows around each remaining
  // leap, taken when strictly better by leaps first without trading a leap
  // for more than one low note.
  void run_strict_searches() {
    const std::size_t n = size();
    if (n < 2) return;
    {
      const auto rows = lex_rows(0, n);
      std::vector<double> current;
      for (const LexRow& r : rows) current.push_back(r.pitch);
      const LexScore now = segment_score(current, rows, std::nullopt, std::nullopt);
      // A line with a note at or over the melody scores infinity here, so it is searched even if
      // it has no leap.
      if (now[0] > 0) {
        if (const auto path = lex_search(rows, std::nullopt, std::nullopt, false)) {
          if (accept_lex(now, segment_score(*path, rows, std::nullopt, std::nullopt)))
            for (std::size_t k = 0; k < n; ++k) voices_[0].notes[k].pitch = (*path)[k];
        }
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> windows;
    for (std::size_t i = 1; i < n; ++i) {
      if (!(std::fabs(pitch(i) - pitch(i - 1)) >= 12)) continue;
      // Starts up to three notes before the leap, giving the search room to prepare it: a leap
      // into note 10 gives 7 to 11. Taking the smaller of i and 3 keeps the unsigned subtraction
      // from wrapping near the start.
      const std::size_t s = i - std::min<std::size_t>(i, 3);
      const std::size_t e = std::min(i + 1, n - 1);
      if (!windows.empty() && windows.back().second + 1 >= s)
        windows.back().second = std::max(windows.back().second, e);
      else
        windows.emplace_back(s, e);
    }
    for (const auto& [s, e] : windows) {
      // lex_rows stops before its second argument, hence e + 1 to include the window's last note.
      const auto rows = lex_rows(s, e + 1);
      std::optional<std::pair<double, double>> left;
      std::optional<std::pair<double, double>> right;
      if (s > 0) left = std::pair<double, double>{pitch(s - 1), melody(s - 1)};
      if (e + 1 < n) right = std::pair<double, double>{pitch(e + 1), melody(e + 1)};
      std::vector<double> current;
      for (const LexRow& r : rows) current.push_back(r.pitch);
      const LexScore now = segment_score(current, rows, left, right);
      const auto path = lex_search(rows, left, right, true);
      if (!path || !accept_lex(now, segment_score(*path, rows, left, right))) continue;
      for (std::size_t k = 0; k < rows.size(); ++k) voices_[0].notes[rows[k].index].pitch = (*path)[k];
    }
  }

  // Stage 12: a note that still leaps takes the sixth with fewer leaps.
  void touch_up_leaps() {
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
      const double h = pitch(i);
      const double m = melody(i);
      // Ranks a pitch by leaps to its neighbours, low register, largest step, total movement,
      // octave of the sixth and distance from the present pitch, in that order. Each number
      // matters only when those before it are equal.
      const auto tuple = [&](double x) {
        std::array<double, 6> t{0, x < 40 ? 1.0 : 0.0, 0, 0, 0, std::fabs(x - h)};
        for (const std::optional<double> nb :
             {i > 0 ? std::optional<double>(pitch(i - 1)) : std::nullopt,
              i + 1 < n ? std::optional<double>(pitch(i + 1)) : std::nullopt}) {
          if (!nb) continue;
          const double d = std::fabs(x - *nb);
          if (d >= 12) t[0] += 1;
          t[2] = std::max(t[2], d);
          t[3] += d;
        }
        const double gap = std::fabs(x - m);
        t[4] = (gap == 8 || gap == 9) ? 0 : (gap == 20 || gap == 21) ? 10 : (gap == 32 || gap == 33) ? 24 : 40;
        return t;
      };
      const auto own = tuple(h);
      if (own[0] == 0) continue;
      double holder = h;
      auto holder_t = own;
      for (const double x : sixths_below_position_candidates(v_, h, m)) {
        if (!(x < m && x >= v_.floor && is_sixth(std::fabs(x - m)) && in_scale(v_, x))) continue;
        const auto t = tuple(x);
        if (t < holder_t) {
          holder = x;
          holder_t = t;
        }
      }
      // The whole tuple picks the rival, but only a drop in leaps justifies the change. A pitch
      // that merely moves less than the present one is not written.
      if (holder != h && holder_t[0] < own[0]) voices_[0].notes[i].pitch = holder;
    }
  }

  // Stage 14: a note off the sixths next to a sixth returns to the nearest
  // sixth that keeps within an octave of its neighbours.
  void restore_exact_sixths() {
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
      const double h = pitch(i);
      const double m = melody(i);
      // Notes at or over the melody are left alone here as well as those already at a sixth.
      if (!(h < m) || is_sixth(std::fabs(h - m))) continue;
      const bool prev_sixth = i > 0 && pitch(i - 1) < melody(i - 1) && is_sixth(std::fabs(melody(i - 1) - pitch(i - 1)));
      const bool next_sixth =
          i + 1 < n && pitch(i + 1) < melody(i + 1) && is_sixth(std::fabs(melody(i + 1) - pitch(i + 1)));
      // With no sixth on either side the note is treated as part of a passage that is not in
      // sixths, and it stays.
      if (!prev_sixth && !next_sixth) continue;
      const auto offsets = sixths_below_offset_candidates(v_, h, m);
      if (offsets.empty()) continue;
      const bool any_high = std::any_of(offsets.begin(), offsets.end(), [](double x) { return x >= 40; });
      const auto near_neighbours = [&](double x) {
        return (i == 0 || std::fabs(x - pitch(i - 1)) < 12) && (i + 1 == n || std::fabs(pitch(i + 1) - x) < 12);
      };
      // Tells whether some candidate fits both neighbours without going low needlessly. If none
      // does, the neighbour test is dropped, so the note can still return to a sixth at the price
      // of a leap.
      const bool any_fits = std::any_of(offsets.begin(), offsets.end(),
                                        [&](double x) { return near_neighbours(x) && (x >= 40 || !any_high); });
      const Triad t = triad(i);
      std::optional<double> winner;
      double best = kInf;
      for (const double x : offsets) {
        if (any_fits && !near_neighbours(x)) continue;
        // A low sixth is passed over while a higher one exists, unless the note stands between two
        // sixths. Together with the filter above this leaves at least one candidate, because
        // any_fits was computed under the stricter rule.
        if (any_high && x < 40 && !(prev_sixth && next_sixth)) continue;
        const double a = i == 0 ? 0 : std::fabs(x - pitch(i - 1));
        const double b = i + 1 == n ? 0 : std::fabs(pitch(i + 1) - x);
        double cost = a + b + 0.18 * leap1(a) + 0.18 * leap1(b) + 0.2 * std::fabs(x - h);
        if (x < 40) cost += 3 * (40 - x) + 20;
        cost += chord_term(t, x, -3, 3);
        if (prev_sixth) cost -= 6;
        if (next_sixth) cost -= 6;
        if (cost + 1e-6 < best) {
          winner = x;
          best = cost;
        }
      }
      if (winner && *winner != h) voices_[0].notes[i].pitch = *winner;
    }
  }

  // Only the first voice is read and written, and it must exist before run is called.
  std::vector<OutputHarmonyVoice>& voices_;
  const SimpleHarmony6thsBelowArgs& args_;
  SixthsBelowValues v_;
};

}  // namespace

SixthsBelowValues sixths_below_values(const SimpleHarmony6thsBelowArgs& args) {
  SixthsBelowValues v;
  // Written as a comparison so that NaN also gives 28. A bass limit of 20 becomes 28, and 36 stays
  // 36.
  v.floor = args.harmonyMinPitchBass > 28 ? args.harmonyMinPitchBass : 28;
  v.ceiling = rp::get_voice_max_pitch(args.rangeContext, rp::VoiceDir::Below, 0);
  v.scale = interval_pass_support::reduced_scale(args.scalePitchClasses);
  return v;
}

// The band can reach below the floor so that a major sixth stays possible under a low melody:
// floor 48 and melody 55 give 46. It does not go under 28, and stages that test v_.floor still
// refuse those pitches.
double sixths_below_low(const SixthsBelowValues& v, double m) { return std::max(28.0, std::min(v.floor, m - 9)); }

// Stays at least a semitone under the melody. A NaN ceiling means no limit of its own.
double sixths_below_high(const SixthsBelowValues& v, double m) {
  return std::isnan(v.ceiling) ? m - 1 : std::min(v.ceiling, m - 1);
}

std::optional<std::vector<double>> sixths_below_chord_triad_at(std::span<const cm::MetaChordState> states,
                                                               double tonic, double t) {
  return interval_pass_support::latest_chord_classes(states, tonic, t, false);
}

// Sixths inside the band, nearest to h first; the result may be empty. With m 60, h 50, floor 36,
// no scale and no ceiling, the list is 51, 52, 40, 39, while 28 and 27 fall under the band.
std::vector<double> sixths_below_offset_candidates(const SixthsBelowValues& v, double h, double m) {
  std::vector<double> out;
  const double lo = sixths_below_low(v, m);
  const double up = sixths_below_high(v, m);
  for (const double d : kSixths) {
    const double p = m - d;
    if (lo <= p && p <= up && p < m && in_scale(v, p)) out.push_back(p);
  }
  std::stable_sort(out.begin(), out.end(), [&](double a, double b) { return std::fabs(a - h) < std::fabs(b - h); });
  return out;
}

std::vector<double> sixths_below_position_candidates(const SixthsBelowValues& v, double h, double m) {
  std::vector<double> out;
  if (h < m && h <= sixths_below_high(v, m) && h >= v.floor && is_sixth(std::fabs(h - m)) && in_scale(v, h))
    out.push_back(h);
  for (const double x : sixths_below_offset_candidates(v, h, m)) append_unique(out, x);
  // Register can outweigh nearness. With h 39 and m 60, staying costs 8 + 220 = 228 and moving up
  // to 51 costs 12, so 51 comes first.
  const auto key = [&](double x) {
    const double d = std::fabs(x - m);
    const double band = d >= 32 ? 24 : (d >= 20 ? 8 : 0);
    const double low = x < 40 ? 200 + 20 * (40 - x) : 0;
    return std::fabs(x - h) + band + low;
  };
  std::stable_sort(out.begin(), out.end(), [&](double a, double b) { return key(a) < key(b); });
  // The list is never empty, but this last resort may be no sixth at all, so callers that need one
  // test again.
  if (out.empty()) out.push_back(h);
  return out;
}

std::vector<double> sixths_below_parallel_successors(const SixthsBelowValues& v, double p, double pm, double m) {
  return parallel_sixths_from(v, p, pm, m, v.floor);
}

double sixths_below_candidate_cost(const SixthsBelowValues& v, double x, double h, double m, const Triad& triad,
                                   bool fallback) {
  const double d = std::fabs(x - m);
  const double k = jsmath::js_rem12(d);
  const double up = sixths_below_high(v, m);
  double cost = 0.95 * std::fabs(x - h);
  if (!is_sixth(d)) {
    // With fallback set, a non-harsh interval from 40 up gets a graded charge instead of the flat
    // 2200: a fifth costs 120 + 16 = 136. The term beyond 9 semitones keeps such notes close to
    // the melody.
    const bool graded = fallback && x >= 40 && x < m && !(k == 1 || k == 6 || k == 11) && !(d <= 5 && (k == 2 || k == 10));
    cost += graded ? 120 + graded_weight(k) + 6 * std::max(d - 9, 0.0) : 2200;
  }
  if (x >= m) cost += 2600;
  if (x > up) cost += 2600 + 140 * (x - up);
  if (x < v.floor) cost += 1800;
  // For m 60, h 50 and x 51 the cost is 0.95 - 14 - 18 = -31.05 before the chord term, so negative
  // costs are normal and only differences between them matter.
  if (is_sixth(d)) cost += -14 + (d >= 32 ? 20 : (d >= 20 ? 8 : 0));
  cost += x < 40 ? 260 + 36 * (40 - x) : -18;
  return cost + chord_term(triad, x, -8, 8);
}

// Prices a pitch for the first stage, where a sixth is preferred but not required. With m 60 and h
// 54 in band and no chord, staying on the tritone costs 208 + 220 = 428 and moving to 51 costs
// 4.2.
double sixths_below_local_candidate_cost(const SixthsBelowValues& v, double x, double h, double m,
                                         const Triad& triad) {
  const double d = std::fabs(x - m);
  const double k = jsmath::js_rem12(d);
  const double lo = sixths_below_low(v, m);
  const double up = sixths_below_high(v, m);
  double cost = 1.4 * std::fabs(x - h) + class_weight(k, 26);
  if (k == 1 || k == 6 || k == 11 || (d <= 5 && (k == 2 || k == 10))) cost += 220;
  cost += chord_term(triad, x, -8, 10);
  // Lying under the band is charged mildly and lying over it heavily, so a low note is raised only
  // for a clear gain, or by the stage's separate rule for notes under the band.
  if (x < lo) cost += 7 * (lo - x);
  if (x > up) cost += 1800 + 120 * (x - up);
  return cost;
}

// Orders pitches where no sixth fits, smallest first. With m 60, h 50 and no chord, 53 gives 2.7 +
// 20 = 22.7 and 48 gives 1.8 + 80 + 12 = 93.8, so the fifth goes ahead of the nearer octave.
double sixths_below_fallback_sort_key(double x, double h, double m, const Triad& triad) {
  const double d = std::fabs(x - m);
  const double k = jsmath::js_rem12(d);
  return 0.9 * std::fabs(x - h) + class_weight(k, 20) + 4 * std::max(d - 9, 0.0) + chord_term(triad, x, -6, 8);
}

void apply_simple_harmony_6ths_1v_below_final_pass_cleanup(std::vector<OutputHarmonyVoice>& voices,
                                                           std::size_t /*voice_count*/,
                                                           const SimpleHarmony6thsBelowArgs& args) {
  // The pass indexes the first voice without a check of its own, so an empty list has to stop
  // here. Without a melody there is nothing to harmonise against.
  if (voices.empty() || args.melodyNotes.empty()) return;
  // Named so that it lives until run has returned. An unnamed temporary would be destroyed at the
  // end of its own statement, before the stages look up their chords.
  const interval_pass_support::ChordTimesScope chord_times(args.chordStates);
  Pass(voices, args).run();
}

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_1v_below
