/*
 * Moves the notes of a single voice into thirds or sixths above the melody, editing pitches in
 * place and leaving starts alone. The entry function checks the call and runs Thirds or Sixths,
 * which share the bounds, scale and pitch access of Branch. Sixths builds one row per note before
 * its first write and hands those rows to five passes; Thirds runs its phases directly on the
 * voice. Each pass reads the pitches left by the one before it, so the order is part of the
 * result. An infinite cost marks a forbidden pitch, and a pass that finds no finite choice leaves
 * the note as it was.
 */
#include "families/intervals/output_adapter_interval_single_above_family.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "families/intervals/attainable_parallel_motion.hpp"
#include "families/intervals/interval_pass_support.hpp"
#include "families/intervals/output_adapter_wide_harmony_sixths_truth_contract.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_interval_single_above_family {

namespace apm = attainable_parallel_motion;
namespace six = output_adapter_wide_harmony_sixths_truth_contract;
namespace rp = output_adapter_range_policy;
using interval_pass_support::append_unique;
using interval_pass_support::contains;
using interval_pass_support::pc;
using output_adapter_types::OutputHarmonyVoice;
using Pcs = std::optional<std::vector<double>>;

std::optional<std::vector<double>> chord_pitch_classes_at(
    std::span<const output_adapter_chord_metadata::MetaChordState> states,
    std::optional<std::span<const std::vector<double>>> by_position, std::optional<double> tonic, double time,
    bool use_positional, std::size_t index) {
  // A positional row wins only when it is asked for, in range and not empty. An empty row counts
  // as no information and falls through to the timed states.
  if (use_positional && by_position && index < by_position->size() && !(*by_position)[index].empty())
    return (*by_position)[index];
  // Nothing is returned here rather than an empty list. chord_adjust treats both alike, as an
  // unknown chord that costs nothing.
  if (states.empty()) return std::nullopt;
  return interval_pass_support::latest_chord_classes(states, tonic.value_or(0), time, true);
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What both branches read of the call.
struct Branch {
  // A reference to the caller's voice, so set() takes effect at once and the next read through h()
  // sees it.
  OutputHarmonyVoice& voice;
  const IntervalSingleAboveArgs& args;
  Pcs scale;
  double floor;
  double ceiling;

  Branch(OutputHarmonyVoice& v, const IntervalSingleAboveArgs& a)
      : voice(v),
        args(a),
        scale(interval_pass_support::reduced_scale(a.scalePitchClasses)),
        floor(a.harmonyMinPitchUpper),
        ceiling(rp::get_voice_max_pitch(a.rangeContext, rp::VoiceDir::Above, 0)) {}

  std::size_t n() const { return voice.notes.size(); }
  double h(std::size_t i) const { return voice.notes[i].pitch; }
  void set(std::size_t i, double p) { voice.notes[i].pitch = p; }
  double m(std::size_t i) const {
    return interval_pass_support::melody_pitch_at(args.melodyNotes, i, voice.notes[i].start);
  }
  // Without a scale each pitch passes, so the range tests alone decide.
  bool in_scale(double p) const { return !scale || contains(*scale, pc(p)); }
  // The lowest of lo, lo + 1, ... up to hi in the scale (classes repeat after
  // twelve steps), or lo when none is.
  double lowest_in_scale(double lo, double hi) const {
    // With classes {0, 2, 4, 5, 7, 9, 11}, lo 61 and hi 70, step 0 fails on class 1 and step 1
    // returns 62. The result can lie outside the scale when nothing up to hi matches, so callers
    // use this as a last resort and not as a filter.
    if (!scale) return lo;
    for (int step = 0; step < 12 && lo + step <= hi; ++step)
      if (in_scale(lo + step)) return lo + step;
    return lo;
  }
  // Sixths asks for the positional row on each call. Thirds does so only in compound_to_simple and
  // otherwise reads the timed states, so the two sources can give different chords for one note.
  Pcs chord_at(std::size_t i, bool positional) const {
    return chord_pitch_classes_at(args.chordStates, args.chordPitchClassesByPosition, args.tonic,
                                  voice.notes[i].start, positional, i);
  }
};

// (in, out) when the chord classes are known and not empty, else nothing.
double chord_adjust(const Pcs& k, double x, double in, double out) {
  // The callers pass a negative value for a chord tone. With -10 and 12, as in node_cost, a chord
  // tone ends up 22 cheaper than another pitch, enough to settle near ties but small beside the
  // interval charges.
  if (!k || k->empty()) return 0;
  return contains(*k, pc(x)) ? in : out;
}

double sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Pitches at one of `intervals` above m first, each group by ascending key
// (stable), cut to `cap`.
template <class Key>
void rank_interval_first(std::vector<double>& list, std::span<const double> intervals, double m, Key key,
                         std::size_t cap) {
  // Stability matters: pitches with equal keys keep the order in which they were added, so the
  // interval added first survives both the tie and the cut.
  std::stable_sort(list.begin(), list.end(), [&](double x, double y) {
    const bool ix = contains(intervals, x - m);
    const bool iy = contains(intervals, y - m);
    if (ix != iy) return ix;
    return key(x) < key(y);
  });
  // The cut comes after the sort, so it drops the worst-ranked pitches and loses a preferred
  // interval only when those alone exceed the cap.
  if (list.size() > cap) list.resize(cap);
}

// The cheapest of `candidates` (from +inf, a later one only when cheaper by
// more than 1e-6).
template <class Cost>
std::pair<double, double> cheapest(std::span<const double> candidates, double fallback, Cost cost) {
  // When each candidate costs infinity, or there are none, the fallback comes back with an
  // infinite cost, which is why callers test isfinite before writing. The margin keeps the earlier
  // of two near-equal candidates: after a cost of 10, a cost of 9.9999995 does not replace it.
  double best = fallback;
  double best_cost = kInf;
  for (const double c : candidates) {
    const double v = cost(c);
    if (v + 1e-6 < best_cost) {
      best_cost = v;
      best = c;
    }
  }
  return {best, best_cost};
}

// ----------------------------------------------------------------- sixths --

constexpr double kSixthIntervals[] = {8, 9, 20, 21, 32, 33};
constexpr double kSupportIntervals[] = {3, 4, 5, 7, 12};

apm::AttainableParallelMotionScoreOptions sixths_motion() {
  return interval_pass_support::parallel_options(11, 56, 224, 144, 104);
}

// A snapshot of one note taken before any pass writes. The melody pitch and chord stay valid
// throughout, but currentPitch remains the starting pitch, so later passes must read the voice for
// the present one.
struct SingleVoiceSequenceState {
  std::vector<double> candidates;
  Pcs chordPitchClasses;
  std::size_t noteIndex = 0;
  double melodyPitch = 0;
  double currentPitch = 0;
  bool truthGuided = false;
  bool supportRescue = false;
  bool belowFallback = false;
};

// Rebuilt from the voice for the last pass, so currentPitch here is the pitch after the earlier
// repairs and not the starting one.
struct ContinuityState {
  std::vector<double> candidates;
  Pcs chordPitchClasses;
  std::size_t noteIndex = 0;
  double melodyPitch = 0;
  double currentPitch = 0;
};

// Continuous movement is cheap, then the cost jumps at a ninth step and again at the octave: 8
// costs 6.4, 9 costs 136, 12 costs 876 and 24 costs 1664. The tests must run from the largest
// bound down.
double sixths_above_leap_cost(double s) {
  if (s >= 24) return (s - 23) * 64 + 1600;
  if (s >= 12) return (s - 11) * 56 + 820;
  if (s >= 9) return (s - 8) * 16 + 120;
  return 0.8 * s;
}

struct Sixths : Branch {
  using Branch::Branch;
  // Read once per run, so the above and below lookups of each note work from the same setting.
  bool rescue_switch = six::wide_harmony_sixths_fifth_rescue_active();

  // The soft upper bound: a sixth above the melody stays possible even past the ceiling. With
  // ceiling 79 and melody 72 it gives 81. Costs still charge for the part above the ceiling, while
  // above_ok keeps to the ceiling itself.
  double relaxed(double m) const { return std::max(ceiling, std::min(m + 9, 114.0)); }
  bool above_ok(double p, double m) const { return floor <= p && p > m && p <= ceiling && in_scale(p); }
  bool below_ok(double p, double m) const { return p < m && p >= floor && in_scale(p); }

  // Finds the lowest octave in which a minor or major sixth fits, and returns both distances as
  // soon as one of them fits. With no scale, melody 60, floor 76 and ceiling 90, 68 and 69 are too
  // low and 80 fits, so the pair is 20 and 21. The other member still needs its own check.
  std::optional<std::pair<double, double>> lowest_pair(double m) const {
    for (const auto& pr : {std::pair{8.0, 9.0}, std::pair{20.0, 21.0}, std::pair{32.0, 33.0}}) {
      for (const double d : {pr.first, pr.second}) {
        const double p = m + d;
        if (floor <= p && p <= ceiling && in_scale(p)) return pr;
      }
    }
    return std::nullopt;
  }
  bool in_lowest_pair(double t, double m) const {
    // A sixth in a higher octave is refused while a closer one fits: 21 above the melody does not
    // count if 8 or 9 is usable.
    if (!contains(kSixthIntervals, t)) return false;
    const auto pr = lowest_pair(m);
    return pr && (t == pr->first || t == pr->second);
  }

  std::optional<six::WideHarmonySixthsPreferredTruth> truth(std::string_view side, double m, const Pcs& k) const {
    six::Pitches chord;
    if (k) chord = std::span<const double>(*k);
    return six::resolve_wide_harmony_sixths_preferred_truth_impl(side, args.scalePitchClasses, chord, 1, m,
                                                                 rescue_switch);
  }

  // Lists the pitches a note should sit on, two at most. A support rescue or an exact sixth from
  // the truth lookup decides alone, so the list stays empty if that pitch does not fit; the lowest
  // pair is used only when neither applies. Callers read an empty list as permission to use other
  // intervals.
  std::vector<double> targets(double m, const Pcs& k) const {
    std::vector<double> out;
    const auto t = truth("above", m, k);
    if (t) {
      if (const auto* r = std::get_if<six::AboveSupportRescue>(&*t)) {
        if (above_ok(m + r->rescueGap, m)) out.push_back(m + r->rescueGap);
        return out;
      }
      if (const auto* e = std::get_if<six::ExactSixth>(&*t)) {
        // Tries the gap in rising octaves and stops at the first fit. With gap 9, melody 60 and
        // floor 70, 69 is too low and 81 is taken if the ceiling and scale allow it.
        for (const double g : {e->gap, e->gap + 12, e->gap + 24}) {
          if (g <= 33 && above_ok(m + g, m)) {
            out.push_back(m + g);
            break;
          }
        }
        return out;
      }
    }
    if (const auto pr = lowest_pair(m)) {
      for (const double d : {pr->first, pr->second})
        if (above_ok(m + d, m)) out.push_back(m + d);
    }
    return out;
  }

  // Builds the choices for one note. A note that is already good gets itself as its only
  // candidate, which pins it in the optimiser; otherwise targets, supports and octave shifts are
  // gathered, filtered and ranked. All of it reads starting pitches, since no pass has written
  // yet.
  SingleVoiceSequenceState row(std::size_t j) const {
    SingleVoiceSequenceState s;
    const double m = this->m(j);
    const double h = this->h(j);
    s.chordPitchClasses = chord_at(j, true);
    s.noteIndex = j;
    s.melodyPitch = m;
    s.currentPitch = h;
    const auto& k = s.chordPitchClasses;
    const auto t = truth("above", m, k);
    const bool rescue = t && std::holds_alternative<six::AboveSupportRescue>(*t);
    const auto tg = targets(m, k);
    const double d = h - m;
    const double a = std::fabs(d);
    const double c = jsmath::js_rem12(a);
    const auto pr = lowest_pair(m);
    const bool sixth_ok = d > 0 ? (pr && (a == pr->first || a == pr->second)) : contains(kSixthIntervals, a);
    const bool support = contains(kSupportIntervals, a);
    // Two targets leave the note open even if it already sits on one of them, so that the
    // optimiser can choose between the minor and major sixth in context. A single target counts as
    // new only when the note is elsewhere.
    const bool new_target = tg.size() == 2 || (tg.size() == 1 && tg[0] != h);
    const bool leap_in = j > 0 && std::fabs(h - this->h(j - 1)) >= 12;
    // A support interval is good enough to keep only when there is no target. In a rescue row the
    // fifth is accepted as well.
    const bool shape = rescue ? (a == 7 || ((sixth_ok || support) && tg.empty())) : (sixth_ok || (support && tg.empty()));
    const bool rough = a <= 8 && (c == 1 || c == 2 || c == 6 || c == 10 || c == 11);
    if (h > m && in_scale(h) && h <= ceiling && !rough && shape && !leap_in && !new_target) {
      s.candidates = {h};
      s.truthGuided = true;
      s.supportRescue = rescue;
      return s;
    }
    // Sixths below the melody are considered only when nothing fits above. Unlike targets(), this
    // collects each octave that fits instead of stopping at the first.
    std::vector<double> below;
    if (tg.empty()) {
      const auto bt = truth("below", m, k);
      if (bt) {
        if (const auto* e = std::get_if<six::ExactSixth>(&*bt)) {
          for (const double p : {m - e->gap, m - e->gap - 12, m - e->gap - 24})
            if (below_ok(p, m)) below.push_back(p);
        }
      }
    }
    const bool below_mode = !below.empty();
    // In a comfortable register with a real sixth on offer, the row is limited to sixths. With
    // ceiling 80 this needs a melody under 74 and a note between the melody and 78 that was not
    // reached by a leap of an octave or more.
    const bool restricted = !tg.empty() && !rescue && m < ceiling - 6 && m < h && h < ceiling - 2 && !leap_in;
    std::vector<double> set;
    // Targets go in first, so they win equal keys in the stable ranking below.
    for (const double p : tg) append_unique(set, p);
    if (!restricted) {
      if (below_mode) {
        for (const double p : below) append_unique(set, p);
      } else {
        for (const double sgap : kSupportIntervals)
          if (above_ok(m + sgap, m)) append_unique(set, m + sgap);
      }
    }
    const auto variants = [&](double base) {
      // Octave shifts of the note and of its predecessor give the optimiser choices close to the
      // existing line. The side test follows below_mode, so one row does not mix pitches from both
      // sides of the melody.
      for (const double o : {-24.0, -12.0, 0.0, 12.0, 24.0}) {
        const double p = base + o;
        if (below_mode ? below_ok(p, m) : above_ok(p, m)) append_unique(set, p);
      }
    };
    variants(h);
    const double h_prev = j > 0 ? this->h(j - 1) : 0;
    if (j > 0) variants(h_prev);
    std::vector<double> kept;
    for (const double x : set) {
      const double dist = x - m;
      // Drops sixths from a higher octave than needed, which the octave shifts can bring in: with
      // the pair 8 and 9, a pitch 21 above goes.
      if (!below_mode && dist > 0 && contains(kSixthIntervals, dist) && !(pr && (dist == pr->first || dist == pr->second)))
        continue;
      if (restricted && !contains(kSixthIntervals, dist)) continue;
      kept.push_back(x);
    }
    const auto key = [&](double x) {
      // Closeness to the present pitch leads, with a quarter weight on the predecessor. For melody
      // 60, note 76 and predecessor 79, candidate 81 scores 5 + 0.5 + 14 = 19.5. This only ranks
      // and trims; node_cost makes the real choice.
      double v = std::fabs(x - h);
      if (j > 0) v += 0.25 * std::fabs(x - h_prev);
      if (x > ceiling) v += (x - ceiling) * 6 + 10;
      if (x - m >= 32) v += 40;
      else if (x - m >= 20) v += 14;
      return v;
    };
    // The distance passed to the interval test is signed, so pitches below the melody match no
    // sixth there and a below row is ordered by the key alone.
    rank_interval_first(kept, kSixthIntervals, m, key, 20);
    // The optimiser needs at least one candidate per row. The lowest scale pitch above the melody
    // and floor is offered, or the upper bound when the range is empty, and the flags keep their
    // false defaults.
    if (kept.empty()) {
      const double lo = std::max(m + 1, floor);
      const double hi = std::max(std::min(m + 9, 114.0), ceiling);
      s.candidates = {hi >= lo ? lowest_in_scale(lo, hi) : hi};
      return s;
    }
    s.candidates = std::move(kept);
    s.truthGuided = !tg.empty();
    s.supportRescue = rescue;
    s.belowFallback = below_mode;
    return s;
  }

  // Prices one pitch for one row. Infinity rules out the wrong side of the melody, the range and
  // the scale; the rest is distance from the starting pitch, a charge for the interval, then
  // roughness, ceiling and chord terms. The charges of around 2000 are meant to outweigh the
  // movement terms.
  double node_cost(const SingleVoiceSequenceState& r, double x) const {
    const double m = r.melodyPitch;
    if (r.belowFallback ? (x >= m || x < floor) : (x < floor || x <= m || x > relaxed(m))) return kInf;
    if (!in_scale(x)) return kInf;
    const double t = std::fabs(x - m);
    const double u = jsmath::js_rem12(t);
    const double e = 0.75 * std::fabs(x - r.currentPitch);
    const auto& k = r.chordPitchClasses;
    const bool chord_tone = k && contains(*k, pc(x));
    double b = 0;
    if (r.belowFallback) {
      b = e + (contains(kSixthIntervals, t) ? 0 : 2200) + (t >= 32 ? 30 : (t >= 20 ? 12 : 0));
    } else if (r.supportRescue) {
      // In a rescue row the fifth is rewarded and a sixth is charged. At equal movement and on
      // chord tones, the fifth gets -80 and the sixth 140, a gap of 220.
      if (t == 7) b = chord_tone ? e - 80 : e - 36;
      else if (in_lowest_pair(t, m)) b = chord_tone ? e + 140 : e + 240;
      else b = contains(kSupportIntervals, t) ? e + 120 : e + 2000;
    } else if (in_lowest_pair(t, m)) {
      b = e + (t >= 32 ? 40 : (t >= 20 ? 14 : 0));
    } else if (contains(kSupportIntervals, t)) {
      // A support interval is mildly charged where no sixth was available and more heavily where
      // one was. An octave in a guided row costs 260 + 80 = 340.
      b = e + (r.truthGuided ? 260 : 90) + (t == 12 ? 80 : 0);
    } else {
      b = e + 2000;
    }
    // Within eight semitones a semitone or tritone is charged 2200 and a whole tone 700, on top of
    // the interval charge. Wider spacings such as a ninth escape this.
    if (t <= 8) {
      if (u == 1 || u == 6 || u == 11) b += 2200;
      else if (u == 2 || u == 10) b += 700;
    }
    // The fixed part makes even a small overshoot noticeable: two above the ceiling costs 2 * 10 +
    // 16 = 36.
    if (x > ceiling) b += (x - ceiling) * 10 + 16;
    return b + chord_adjust(k, x, -10, 12);
  }

  double motion(double y, double x, double mp, double m) const {
    return apm::score_attainable_parallel_motion(sixths_motion(), y, x, mp, m);
  }

  // The rows must all exist before the first write, because they compare starting pitches. The
  // path search comes first, single notes are then corrected from left to right, and continuity
  // comes last because it weighs the whole corrected line.
  void run() {
    const std::size_t count = n();
    std::vector<SingleVoiceSequenceState> rows;
    rows.reserve(count);
    for (std::size_t j = 0; j < count; ++j) rows.push_back(row(j));
    sequence_choice(rows);
    truth_snap(rows);
    parallel_repick(rows);
    leap_repair(rows);
    continuity(rows);
  }

  void sequence_choice(const std::vector<SingleVoiceSequenceState>& rows) {
    const auto res = interval_pass_support::optimize_rows(
        rows, &SingleVoiceSequenceState::currentPitch, [&](std::size_t p, double x) { return node_cost(rows[p], x); },
        [](std::size_t, std::size_t, double y, double x) { return sixths_above_leap_cost(std::fabs(x - y)); });
    // The path is written whole or not at all, and a small gain leaves the voice alone. The
    // negated test also rejects a NaN improvement.
    if (!res.bestPath || !(res.improvement >= 10)) return;
    for (std::size_t j = 0; j < rows.size(); ++j) set(rows[j].noteIndex, (*res.bestPath)[j]);
  }

  void truth_snap(const std::vector<SingleVoiceSequenceState>& rows) {
    for (const auto& r : rows) {
      const double m = r.melodyPitch;
      const double h = this->h(r.noteIndex);
      const double d = h - m;
      const double a = std::fabs(d);
      // Notes the row already accepts are left alone: the rescue fifth, a lowest-octave sixth
      // above, or any listed sixth below.
      if (r.supportRescue && a == 7) continue;
      if (!r.supportRescue && ((d > 0 && in_lowest_pair(a, m)) || (d <= 0 && contains(kSixthIntervals, a)))) continue;
      const auto tg = targets(m, r.chordPitchClasses);
      if (tg.empty()) continue;
      const auto cost = [&](double c) {
        const double t = std::fabs(c - m);
        return 0.9 * std::fabs(c - h) + (in_lowest_pair(t, m) ? 0 : 1800) + (t >= 32 ? 24 : (t >= 20 ? 10 : 0)) +
               (c > ceiling ? (c - ceiling) * 10 + 16 : 0) + chord_adjust(r.chordPitchClasses, c, -8, 6);
      };
      // Starts from the first target and not from the present pitch, so a note that gets this far
      // is moved to a target without weighing the option of staying.
      double best = tg[0];
      double best_cost = cost(tg[0]);
      for (std::size_t q = 1; q < tg.size(); ++q) {
        const double v = cost(tg[q]);
        if (v + 1e-6 < best_cost) {
          best_cost = v;
          best = tg[q];
        }
      }
      set(r.noteIndex, best);
    }
  }

  // Re-picks sixths that fail to move with the melody. It runs from left to right and reads the
  // voice, so the previous pitch may be one this pass has just changed, while the next is still
  // untouched.
  void parallel_repick(const std::vector<SingleVoiceSequenceState>& rows) {
    for (std::size_t j = 1; j < rows.size(); ++j) {
      const auto& r = rows[j];
      const double m = r.melodyPitch;
      const double mp = rows[j - 1].melodyPitch;
      const double h = this->h(r.noteIndex);
      const double hp = this->h(rows[j - 1].noteIndex);
      if (m > h || r.supportRescue || m == mp) continue;
      // Accepted as parallel when the sixth is right, the step is under an octave and both lines
      // move the same way. Melody 60 to 61 under a held 69 still gives a sixth, 8, but the harmony
      // stands still, so it is re-picked.
      if (in_lowest_pair(std::fabs(h - m), m) && std::fabs(h - hp) <= 11 && sign(h - hp) == sign(m - mp)) continue;
      constexpr double kClasses[] = {8, 9};
      std::vector<double> cands;
      for (const double c : interval_pass_support::parallel_family("above", kClasses, hp, mp, m, floor, relaxed(m), scale)) {
        if (in_lowest_pair(std::fabs(c - m), m) && floor <= c && c > m && c <= relaxed(m) && in_scale(c))
          cands.push_back(c);
      }
      if (cands.empty()) continue;
      // A copy with the present pitch, so that node_cost measures movement from what the voice
      // holds now. The shared rows must stay as built for the passes that follow.
      SingleVoiceSequenceState guided = r;
      guided.truthGuided = true;
      guided.currentPitch = h;
      const bool has_next = j + 1 < rows.size();
      const double hn = has_next ? this->h(rows[j + 1].noteIndex) : 0;
      // The present pitch is only the fallback and is not priced, so any candidate with a finite
      // cost can replace it. The leap out counts half as much as the leap in, since the next note
      // may still change.
      const auto [best, cost] = cheapest(cands, h, [&](double c) {
        return node_cost(guided, c) + 0.6 * sixths_above_leap_cost(std::fabs(c - hp)) +
               (has_next ? 0.3 * sixths_above_leap_cost(std::fabs(hn - c)) : 0);
      });
      if (std::isfinite(cost) && best != h) set(r.noteIndex, best);
    }
  }

  void leap_repair(const std::vector<SingleVoiceSequenceState>& rows) {
    for (std::size_t j = 1; j < rows.size(); ++j) {
      const auto& r = rows[j];
      const double m = r.melodyPitch;
      const double mp = rows[j - 1].melodyPitch;
      const double h = this->h(r.noteIndex);
      const double hp = this->h(rows[j - 1].noteIndex);
      if (!(std::fabs(h - hp) >= 12 && h >= m)) continue;
      const bool has_next = j + 1 < rows.size();
      const double hn = has_next ? this->h(rows[j + 1].noteIndex) : 0;
      const double mn = has_next ? rows[j + 1].melodyPitch : 0;
      // If the next note is now within an octave, a repair may not open a new leap there. With
      // previous 69, note 81 and next 84, candidate 69 removes the first leap but lands 15 from
      // 84, so it is refused.
      const bool next_close = has_next && std::fabs(hn - h) < 12;
      const auto& k = r.chordPitchClasses;
      const auto tg = targets(m, k);
      const auto [best, cost] = cheapest(tg, h, [&](double c) {
        const bool usable = floor <= c && m < c && c <= relaxed(m) && in_scale(c) && in_lowest_pair(std::fabs(c - m), m) &&
                            std::fabs(c - hp) <= 11 && !(next_close && std::fabs(hn - c) > 11);
        if (!usable) return kInf;
        const double t = std::fabs(c - m);
        double v = 0.35 * motion(hp, c, mp, m) + 0.35 * std::fabs(c - h) + 0.45 * sixths_above_leap_cost(std::fabs(c - hp)) +
                   (t >= 32 ? 6 : (t >= 20 ? 2 : 0)) + chord_adjust(k, c, -8, 8);
        if (has_next) v += 0.15 * sixths_above_leap_cost(std::fabs(hn - c)) + 0.15 * motion(c, hn, m, mn);
        return v;
      });
      if (std::isfinite(cost) && best != h) set(r.noteIndex, best);
    }
  }

  void continuity(const std::vector<SingleVoiceSequenceState>& rows) {
    std::vector<ContinuityState> cs;
    for (const auto& r : rows) {
      ContinuityState c;
      c.chordPitchClasses = r.chordPitchClasses;
      c.noteIndex = r.noteIndex;
      c.melodyPitch = r.melodyPitch;
      c.currentPitch = h(r.noteIndex);
      c.candidates = targets(r.melodyPitch, r.chordPitchClasses);
      // A note without targets keeps its present pitch as its only choice, so the path search has
      // to work around it.
      if (c.candidates.empty()) c.candidates = {c.currentPitch};
      cs.push_back(std::move(c));
    }
    const auto leaps = [](const std::vector<double>& seq) {
      int count = 0;
      for (std::size_t i = 1; i < seq.size(); ++i)
        if (std::fabs(seq[i] - seq[i - 1]) >= 12) ++count;
      return count;
    };
    std::vector<double> current;
    for (const auto& c : cs) current.push_back(c.currentPitch);
    // With no leap to remove there is nothing to gain, and the line is left as the repairs made
    // it.
    if (cs.size() < 2 || leaps(current) == 0) return;
    const auto res = interval_pass_support::optimize_rows(
        cs, &ContinuityState::currentPitch,
        [&](std::size_t p, double x) {
          const auto& c = cs[p];
          const double t = std::fabs(x - c.melodyPitch);
          return 0.18 * std::fabs(x - c.currentPitch) + (t >= 32 ? 44 : (t >= 20 ? 10 : 0)) +
                 (x > ceiling ? (x - ceiling) * 18 + 28 : 0) + chord_adjust(c.chordPitchClasses, x, -8, 8);
        },
        [&](std::size_t pp, std::size_t p, double y, double x) {
          const double s = std::fabs(x - y);
          const double mp = cs[pp].melodyPitch;
          const double m = cs[p].melodyPitch;
          double v = 0.35 * s;
          // Leaps dominate this search: a move of 11 contributes 3.85, a move of 12 contributes
          // 4.2 + 120 + 2600 = 2724.2. The other terms mostly choose among paths with equally few
          // leaps.
          if (s >= 12) v += (s - 11) * 120 + 2600;
          v += 0.55 * motion(y, x, mp, m);
          // Discourages switching between simple and compound spacing from one note to the next.
          if ((x - m >= 20) != (y - mp >= 20)) v += 12;
          return v;
        });
    // A new path must have strictly fewer leaps. Equal counts keep the present line, whatever the
    // costs say.
    if (!res.bestPath || leaps(*res.bestPath) >= leaps(current)) return;
    for (std::size_t j = 0; j < cs.size(); ++j) set(cs[j].noteIndex, (*res.bestPath)[j]);
  }
};

// ----------------------------------------------------------------- thirds --

constexpr double kThirdIntervals[] = {3, 4, 15, 16, 27, 28};
constexpr double kAlternativeIntervals[] = {7, 8, 9, 12, 20, 21};
// The hard limit for Thirds. Its ceiling only adds cost, so a pitch between the two remains
// possible.
constexpr double kHardCap = 100;
// A softer mark under the hard cap: lower_high_notes and ceiling_windows try to bring notes down
// to it, and parallel_repair looks above it only when nothing fits below.
constexpr double kRegisterMark = 96;

apm::AttainableParallelMotionScoreOptions thirds_motion() {
  return interval_pass_support::parallel_options(11, 54, 210, 136, 96);
}

// An exact octave is singled out: 12 costs 62 + 900 + 520 = 1482, while 13 costs 1024. The curve
// is therefore not rising throughout, and a slightly wider leap can win.
double thirds_above_leap_cost(double d) {
  if (d >= 24) return (d - 23) * 72 + 1700;
  if (d >= 12) return (d - 11) * 62 + 900 + (d == 12 ? 520 : 0);
  if (d >= 9) return (d - 8) * 20 + 150;
  return 0.85 * d;
}

// Steeper than the general curve, for the short windows near the top: 9 costs 7.65, 10 costs 302
// and 12 costs 4360.
double thirds_above_window_leap_cost(double d) {
  if (d >= 12) return (d - 11) * 160 + 4200;
  if (d >= 10) return (d - 9) * 42 + 260;
  return 0.85 * d;
}

bool harsh_class(double r) { return r == 1 || r == 6 || r == 11; }

// The choices for one note in the first optimiser run. hasThird raises the charge on the
// alternative intervals, and a note kept as it stands sets it too.
struct ThirdsAboveSlot {
  std::vector<double> candidates;
  Pcs chordPitchClasses;
  double melodyPitch = 0;
  double startPitch = 0;
  bool hasThird = false;
};

// One note of a high-register window. The neighbour fields are filled only on the first and last
// rows, where they tie the window to the notes outside it.
struct CeilingState {
  std::optional<double> previousHarmony;
  std::optional<double> previousMelody;
  std::optional<double> nextHarmony;
  std::optional<double> nextMelody;
  std::vector<double> candidates;
  Pcs chordPitchClasses;
  std::size_t noteIndex = 0;
  double melodyPitch = 0;
  double currentPitch = 0;
};

struct Thirds : Branch {
  Thirds(OutputHarmonyVoice& v, const IntervalSingleAboveArgs& a) : Branch(v, a) {
    // Replaces the per-voice maximum set by Branch with the plain upper limit of the range
    // context. It must happen here, before any phase reads ceiling.
    ceiling = a.rangeContext.harmonyMaxAbove;
  }

  // The test shared by the phases. It uses the hard cap and not the ceiling, and a NaN floor makes
  // it fail for each pitch.
  bool admissible(double p, double m) const { return floor <= p && p > m && p <= kHardCap && in_scale(p); }
  bool valid(std::size_t i, double p) const { return admissible(p, m(i)); }
  double pm(double ph, double h, double mp, double m) const {
    return apm::score_attainable_parallel_motion(thirds_motion(), ph, h, mp, m);
  }

  // The weighted leap and motion terms of x at note i against the notes
  // before and after it (weights: previous leap, previous motion, next leap,
  // next motion).
  double neighbour_terms(std::size_t i, double x, std::array<double, 4> w) const {
    // A missing neighbour at either end adds nothing. Pitches come from the live voice, so earlier
    // changes in the same phase count.
    double cost = 0;
    const double mi = m(i);
    if (i > 0) {
      const double hp = h(i - 1);
      cost += w[0] * thirds_above_leap_cost(std::fabs(x - hp)) + w[1] * pm(hp, x, m(i - 1), mi);
    }
    if (i + 1 < n()) {
      const double hn = h(i + 1);
      cost += w[2] * thirds_above_leap_cost(std::fabs(hn - x)) + w[3] * pm(x, hn, mi, m(i + 1));
    }
    return cost;
  }

  // Prices pitch x for a note that now stands at o. The last argument says whether a third was
  // available, which makes the alternative intervals dearer.
  double note_cost(double x, double o, double m, const Pcs& c, bool a) const {
    if (!admissible(x, m)) return kInf;
    const double v = std::fabs(x - m);
    const double r = jsmath::js_rem12(v);
    double t = 0.8 * std::fabs(x - o);
    if (contains(kAlternativeIntervals, v)) {
      t += a ? 240 : 90;
      if (v == 12) t += 70;
    } else if (contains(kThirdIntervals, v)) {
      t += v >= 27 ? 36 : (v >= 15 ? 10 : 0);
      // A compound third is heavily charged while a simple one is possible: 15 above costs 10 +
      // 680 = 690 and 28 above costs 36 + 364 + 680 = 1080, both before movement.
      if (v >= 15 && (admissible(m + 3, m) || admissible(m + 4, m))) t += (v - 15) * 28 + 680;
    } else {
      t += 2200;
    }
    // These charges add up with the 2200 above. A whole tone takes 2200 + 2600 + 760 = 5560, so it
    // survives only where nothing better can be chosen.
    if (v < 3) t += 2600;
    if (v <= 8 && harsh_class(r)) t += 2300;
    else if (v <= 8 && (r == 2 || r == 10)) t += 760;
    if (x > ceiling) t += (x - ceiling) * 10 + 18;
    return t + chord_adjust(c, x, -10, 12);
  }

  // The optimiser sets the general shape and the later phases repair what it leaves. The phases
  // that need a predecessor are skipped for a single note. The windows come last, since they work
  // on the notes that lower_high_notes could not bring down.
  void run() {
    const std::size_t count = n();
    first_run();
    if (count >= 2) {
      fifth_sixth_leaps();
      ninth_escape();
    }
    compound_to_simple();
    harsh_repair();
    lower_high_notes();
    if (count >= 2) parallel_repair();
    ceiling_windows();
  }

  // Phase 1: one slot per note, then the first optimiser run.
  void first_run() {
    std::vector<ThirdsAboveSlot> slots;
    bool has_prev = false;
    double prev_h = 0;
    for (std::size_t i = 0; i < n(); ++i) {
      const double m = this->m(i);
      const double h = this->h(i);
      const double d = std::fabs(h - m);
      const double r = jsmath::js_rem12(d);
      ThirdsAboveSlot s;
      s.chordPitchClasses = chord_at(i, false);
      s.melodyPitch = m;
      s.startPitch = h;
      const bool leap_in = has_prev && std::fabs(h - prev_h) >= 12;
      // A note already on an accepted interval, in the scale and not reached by a leap becomes its
      // own only candidate, so the search has to fit the others around it.
      if (in_scale(h) && h > m && d >= 3 && !(d <= 8 && (harsh_class(r) || r == 2 || r == 10)) &&
          (contains(kThirdIntervals, d) || contains(kAlternativeIntervals, d)) && !leap_in) {
        s.candidates = {h};
        s.hasThird = true;
      } else {
        std::vector<double> thirds;
        for (const double k : kThirdIntervals)
          if (admissible(m + k, m)) thirds.push_back(m + k);
        // The alternative intervals are opened only when thirds are likely to fail: the melody
        // moved by 10 or more, no third fits, the register is tight, or the note is misplaced or
        // leapt to. With ceiling 84, a melody from 78 or a note from 82 counts as tight.
        const bool alternatives = (!slots.empty() && std::fabs(m - slots.back().melodyPitch) >= 10) || thirds.empty() ||
                                  m >= ceiling - 6 || h <= m || h >= ceiling - 2 || leap_in;
        std::vector<double> list;
        for (const double p : thirds) append_unique(list, p);
        if (alternatives) {
          for (const double k : kAlternativeIntervals)
            if (admissible(m + k, m)) append_unique(list, m + k);
        }
        const auto variants = [&](double base) {
          for (const double k : {-24.0, -12.0, 0.0, 12.0, 24.0})
            if (admissible(base + k, m)) append_unique(list, base + k);
        };
        variants(h);
        if (has_prev) variants(prev_h);
        const bool third_available = admissible(m + 3, m) || admissible(m + 4, m);
        const auto key = [&](double x) {
          const double up = x - m;
          double v = (up >= 27 ? 36 : (up >= 15 ? 10 : 0)) + std::fabs(x - h);
          if (has_prev) v += 0.3 * std::fabs(x - prev_h);
          if (x > ceiling) v += (x - ceiling) * 6 + 12;
          // Pushes compound thirds behind the simple ones in the ranking, though they still come
          // before the non-third intervals.
          if (third_available && up >= 15) v += 320;
          return v;
        };
        rank_interval_first(list, kThirdIntervals, m, key, 22);
        if (list.empty()) {
          // Gives the optimiser one pitch when nothing is admissible, for instance with a NaN
          // floor, which is replaced by the pitch just above the melody. A start beyond the hard
          // cap is cut to it.
          const double s0 = std::isnan(floor) ? m + 1 : std::max(m + 1, floor);
          s.candidates = {s0 > kHardCap ? kHardCap : lowest_in_scale(s0, kHardCap)};
          s.hasThird = false;
        } else {
          s.candidates = std::move(list);
          s.hasThird = !thirds.empty();
        }
      }
      slots.push_back(std::move(s));
      has_prev = true;
      // The previous pitch stays the starting one, because nothing is written until the whole path
      // is known.
      prev_h = h;
    }
    if (slots.empty()) return;
    const auto res = interval_pass_support::optimize_rows(
        slots, &ThirdsAboveSlot::startPitch,
        [&](std::size_t j, double x) {
          const auto& s = slots[j];
          return note_cost(x, s.startPitch, s.melodyPitch, s.chordPitchClasses, s.hasThird);
        },
        [](std::size_t, std::size_t, double y, double x) { return thirds_above_leap_cost(std::fabs(x - y)); });
    if (!res.bestPath || !(res.improvement >= 12)) return;
    for (std::size_t j = 0; j < slots.size(); ++j) set(j, (*res.bestPath)[j]);
  }

  // Phase 2: a fifth or sixth that leaps while the melody leaps.
  void fifth_sixth_leaps() {
    for (std::size_t i = 1; i < n(); ++i) {
      const double m = this->m(i);
      const double h = this->h(i);
      const double hp = this->h(i - 1);
      const double up = h - m;
      // Only a fifth or sixth above, reached by an octave or more while the melody itself moves by
      // at least 10, is treated here.
      if (!(std::fabs(h - hp) >= 12 && std::fabs(m - this->m(i - 1)) >= 10 && (up == 7 || up == 8 || up == 9))) continue;
      std::optional<double> best;
      for (const double k : {2.0, 14.0, 3.0, 4.0, 15.0, 16.0}) {
        const double p = m + k;
        const double v = std::fabs(p - m);
        if (!valid(i, p) || (v <= 8 && harsh_class(jsmath::js_rem12(v))) || !(std::fabs(p - hp) < 12)) continue;
        if (!best) {
          best = p;
          continue;
        }
        // Picks by distance alone: nearest to the previous note, then nearest to the present
        // pitch, then first in the list. For melody 60 to 72 and harmony 64 to 79, 74 is 10 away
        // and 75 is 11, so 74 wins if the scale and floor allow it.
        const double dp = std::fabs(p - hp);
        const double db = std::fabs(*best - hp);
        if (dp < db || (dp == db && std::fabs(p - h) < std::fabs(*best - h))) best = p;
      }
      if (best) set(i, *best);
    }
  }

  // Phase 3: a ninth where no third avoids the leap.
  void ninth_escape() {
    for (std::size_t i = 1; i < n(); ++i) {
      const double m = this->m(i);
      const double mp = this->m(i - 1);
      const double h = this->h(i);
      const double hp = this->h(i - 1);
      const double d = std::fabs(h - m);
      if (!(std::fabs(m - mp) >= 10 && std::fabs(h - hp) >= 12 && (d == 3 || d == 4 || d == 15 || d == 16))) continue;
      bool third_avoids = false;
      // If any simple or compound third lies within an octave of the previous note, the note is
      // left on its third for now.
      for (const double k : {3.0, 4.0, 15.0, 16.0})
        if (valid(i, m + k) && std::fabs(m + k - hp) < 12) third_avoids = true;
      if (third_avoids) continue;
      const bool has_next = i + 1 < n();
      const double hn = has_next ? this->h(i + 1) : 0;
      const double mn = i + 1 < args.melodyNotes.size() ? args.melodyNotes[i + 1].pitch : m;
      // For melody 60 to 73 and harmony 64 to 76, thirds at 76, 77, 88 and 89 all leap, while 75
      // is 11 away. So 75 can be chosen if it is valid and the next note is also within an octave
      // of it.
      const double cands[] = {m + 2, m + 14};
      const auto [best, cost] = cheapest(cands, h, [&](double p) {
        const double v = std::fabs(p - m);
        const double r = jsmath::js_rem12(v);
        if (!valid(i, p) || (v <= 8 && !(r == 2 || r == 10)) || !(std::fabs(p - hp) < 12) ||
            (has_next && !(std::fabs(hn - p) < 12)))
          return kInf;
        double c = 0.9 * thirds_above_leap_cost(std::fabs(p - hp)) + pm(hp, p, mp, m) + 0.35 * std::fabs(p - h);
        if (has_next) c += 0.45 * thirds_above_leap_cost(std::fabs(hn - p)) + 0.45 * pm(p, hn, m, mn);
        return c;
      });
      if (std::isfinite(cost) && best != h) set(i, best);
    }
  }

  // Phase 4: a compound third becomes a simple one where it can.
  void compound_to_simple() {
    for (std::size_t i = 0; i < n(); ++i) {
      const double m = this->m(i);
      const double h = this->h(i);
      // The test is on distance, so it also catches wide spacings that are not thirds, such as 20,
      // and notes far below the melody.
      if (!(std::fabs(h - m) >= 15 && (valid(i, m + 3) || valid(i, m + 4)))) continue;
      const auto c = chord_at(i, true);
      const auto lc = [&](double x) {
        const double v = std::fabs(x - m);
        if (!valid(i, x) || !(v == 3 || v == 4)) return kInf;
        return note_cost(x, h, m, c, true) + neighbour_terms(i, x, {0.72, 0.65, 0.58, 0.5});
      };
      // The present pitch is at least 15 away, so lc gives it infinity and it cannot win. For
      // melody 60 and note 76 the choice is between 63 and 64, whichever are valid.
      double best = h;
      double best_cost = lc(h);
      for (const double x : {m + 3, m + 4}) {
        const double v = lc(x);
        if (v + 1e-6 < best_cost) {
          best_cost = v;
          best = x;
        }
      }
      if (best != h && std::isfinite(best_cost)) set(i, best);
    }
  }

  // Phase 5: a semitone, tritone or major seventh against the melody.
  void harsh_repair() {
    for (std::size_t i = 0; i < n(); ++i) {
      const double m = this->m(i);
      const double h = this->h(i);
      const double d = std::fabs(h - m);
      if (!(d <= 8 && harsh_class(jsmath::js_rem12(d)))) continue;
      const double cands[] = {m + 3, m + 4, m + 15, m + 16, m + 2, m + 14};
      const auto [best, cost] = cheapest(cands, h, [&](double p) {
        const double v = std::fabs(p - m);
        const double r = jsmath::js_rem12(v);
        if (!valid(i, p) || (v <= 8 && harsh_class(r))) return kInf;
        // Thirds are free here and seconds are the last resort: a whole tone costs 180 + 120 = 300
        // and a ninth 180, before movement and neighbours.
        double c = contains(kThirdIntervals, v) ? 0 : (contains(kAlternativeIntervals, v) ? 60 : 180);
        c += 0.8 * std::fabs(p - h);
        if (v <= 8 && (r == 1 || r == 2 || r == 10 || r == 11)) c += 120;
        return c + neighbour_terms(i, p, {0.6, 0.6, 0.6, 0.6});
      });
      if (std::isfinite(cost) && best != h) set(i, best);
    }
  }

  // Phase 6: notes above the register mark come down to a simple third.
  void lower_high_notes() {
    for (std::size_t i = 0; i < n(); ++i) {
      const double h = this->h(i);
      if (!(h > kRegisterMark)) continue;
      const double m = this->m(i);
      const auto c = chord_at(i, false);
      const bool has_prev = i > 0;
      const bool has_next = i + 1 < n();
      const double hp = has_prev ? this->h(i - 1) : 0;
      const double hn = has_next ? this->h(i + 1) : 0;
      const bool prev_close = has_prev && hp - h < 12;
      const bool next_close = has_next && hn <= kRegisterMark && hn - h < 12;
      // Only simple thirds are tried, and neither may pass the mark. Melody 93 allows 96 but not
      // 97; melody 94 allows neither, so the note stays for ceiling_windows.
      const double cands[] = {m + 3, m + 4};
      const auto [best, cost] = cheapest(cands, h, [&](double p) {
        if (!valid(i, p) || p > kRegisterMark || (prev_close && std::fabs(p - hp) >= 12) ||
            (next_close && std::fabs(hn - p) >= 12))
          return kInf;
        // The small charge on the pitch itself tips close choices towards the lower third.
        double v = 0.08 * p + 0.45 * std::fabs(p - h);
        if (has_prev) v += 0.45 * thirds_above_leap_cost(std::fabs(p - hp));
        if (has_next) v += 0.3 * thirds_above_leap_cost(std::fabs(hn - p));
        return v + chord_adjust(c, p, -6, 8);
      });
      if (std::isfinite(cost) && best != h) set(i, best);
    }
  }

  std::vector<double> parallel_thirds(double ph, double mp, double m, double high) const {
    constexpr double kClasses[] = {3, 4};
    return interval_pass_support::parallel_family("above", kClasses, ph, mp, m, floor, high, scale);
  }

  // Phase 7: notes that do not move with the melody in a third.
  void parallel_repair() {
    for (std::size_t i = 1; i < n(); ++i) {
      const double m = this->m(i);
      const double mp = this->m(i - 1);
      const double h = this->h(i);
      const double hp = this->h(i - 1);
      // A repeated melody note has no direction to follow, so the harmony is not forced to move.
      if (m == mp) continue;
      if (h > m && contains(kThirdIntervals, h - m) && std::fabs(h - hp) <= 11 && sign(h - hp) == sign(m - mp)) continue;
      const auto listed = [&](double high) {
        std::vector<double> out;
        for (const double p : parallel_thirds(hp, mp, m, high))
          if (valid(i, p) && contains(kThirdIntervals, std::fabs(p - m))) out.push_back(p);
        return out;
      };
      // Pitches up to the register mark are tried alone first. The range up to the hard cap opens
      // only when that gives nothing.
      auto list = listed(kRegisterMark);
      if (list.empty()) list = listed(kHardCap);
      if (list.empty()) continue;
      const auto c = chord_at(i, false);
      const bool has_next = i + 1 < n();
      const double hn = has_next ? this->h(i + 1) : 0;
      const double mn = has_next ? this->m(i + 1) : 0;
      double best = h;
      double best_cost = kInf;
      for (const double p : list) {
        // A choice that opens a leap to the next note is allowed only if a parallel third can be
        // reached from it there, since the loop visits that note next and can move it.
        if (has_next && std::fabs(hn - h) < 12 && std::fabs(hn - p) >= 12) {
          bool onward = false;
          for (const double q : parallel_thirds(p, m, mn, kHardCap))
            if (contains(kThirdIntervals, std::fabs(q - mn))) onward = true;
          if (!onward) continue;
        }
        double cost = kInf;
        if (valid(i, p) && contains(kThirdIntervals, std::fabs(p - m)) && std::fabs(p - hp) <= 11) {
          cost = note_cost(p, h, m, c, true) + 0.45 * thirds_above_leap_cost(std::fabs(p - hp)) +
                 0.7 * pm(hp, p, mp, m) - (p <= kRegisterMark ? 12 : 0);
        }
        if (cost + 1e-6 < best_cost) {
          best_cost = cost;
          best = p;
        }
      }
      if (std::isfinite(best_cost) && best != h) set(i, best);
    }
  }

  // Phase 8: windows around the notes still above the register mark.
  void ceiling_windows() {
    const std::size_t count = n();
    std::vector<std::pair<std::size_t, std::size_t>> windows;
    for (std::size_t j = 0; j < count; ++j) {
      if (!(h(j) > kRegisterMark)) continue;
      // Each high note brings one neighbour on either side, clipped to the voice, so there is room
      // to approach and leave it.
      const std::size_t s = j == 0 ? 0 : j - 1;
      const std::size_t e = std::min(j + 1, count - 1);
      // Touching windows merge. High notes at 3 and 6 give 2 to 4 and 5 to 7, joined into 2 to 7;
      // at 3 and 7 they stay apart. At least one unchanged note thus lies between two windows, and
      // each can treat its outer neighbours as fixed.
      if (windows.empty() || windows.back().second + 1 < s) windows.emplace_back(s, e);
      else windows.back().second = std::max(windows.back().second, e);
    }
    for (const auto& [s, e] : windows) window(s, e);
  }

  void window(std::size_t s, std::size_t e) {
    std::vector<CeilingState> rows;
    for (std::size_t j = s; j <= e; ++j) {
      CeilingState r;
      r.noteIndex = j;
      r.melodyPitch = m(j);
      r.currentPitch = h(j);
      r.chordPitchClasses = chord_at(j, false);
      if (j == s && s > 0) {
        r.previousHarmony = h(s - 1);
        r.previousMelody = m(s - 1);
      }
      if (j == e && e + 1 < n()) {
        r.nextHarmony = h(e + 1);
        r.nextMelody = m(e + 1);
      }
      const double mj = r.melodyPitch;
      const double hj = r.currentPitch;
      // The present pitch stays in play only if it is a valid third, even above the mark. The
      // wider thirds of 27 and 28 are not offered here.
      if (valid(j, hj) && contains(kThirdIntervals, std::fabs(hj - mj))) r.candidates.push_back(hj);
      for (const double k : {3.0, 4.0, 15.0, 16.0}) {
        const double p = mj + k;
        if (valid(j, p) && p <= kRegisterMark) append_unique(r.candidates, p);
      }
      const auto key = [&](double x) {
        return std::fabs(x - hj) + (std::fabs(x - mj) >= 15 ? 18 : 0) + (x > kRegisterMark ? 200 : 0);
      };
      std::stable_sort(r.candidates.begin(), r.candidates.end(), [&](double a, double b) { return key(a) < key(b); });
      // Keeps the row from being empty. Such a pitch may still cost infinity in the search below.
      if (r.candidates.empty()) r.candidates = {hj};
      rows.push_back(std::move(r));
    }
    std::vector<double> current;
    for (const auto& r : rows) current.push_back(r.currentPitch);
    const auto res = interval_pass_support::optimize_rows(
        rows, &CeilingState::currentPitch,
        [&](std::size_t p, double x) {
          const auto& r = rows[p];
          const double mj = r.melodyPitch;
          const double v = std::fabs(x - mj);
          if (!valid(r.noteIndex, x) || !contains(kThirdIntervals, v)) return kInf;
          double cost = 0.45 * note_cost(x, r.currentPitch, mj, r.chordPitchClasses, true) +
                        0.2 * std::fabs(x - r.currentPitch) +
                        (x > kRegisterMark ? (x - kRegisterMark) * 120 + 1200 : -28) + (v >= 15 ? 18 : 0);
          if (r.previousHarmony) {
            cost += 0.8 * thirds_above_window_leap_cost(std::fabs(x - *r.previousHarmony));
            if (r.previousMelody) cost += 0.25 * pm(*r.previousHarmony, x, *r.previousMelody, mj);
          }
          if (r.nextHarmony) {
            cost += 0.55 * thirds_above_window_leap_cost(std::fabs(*r.nextHarmony - x));
            if (r.nextMelody) cost += 0.18 * pm(x, *r.nextHarmony, mj, *r.nextMelody);
          }
          return cost;
        },
        [](std::size_t, std::size_t, double y, double x) { return thirds_above_window_leap_cost(std::fabs(x - y)); });
    if (!res.bestPath) return;
    // Counts the notes above the mark and the leaps of an octave or more, including those into and
    // out of the window, so trouble moved to its edge is still seen.
    const auto profile = [&](const std::vector<double>& seq) {
      int above = 0;
      int leaps = 0;
      for (std::size_t q = 0; q < seq.size(); ++q) {
        if (seq[q] > kRegisterMark) ++above;
        if (q > 0 && std::fabs(seq[q] - seq[q - 1]) >= 12) ++leaps;
      }
      if (rows.front().previousHarmony && std::fabs(seq.front() - *rows.front().previousHarmony) >= 12) ++leaps;
      if (rows.back().nextHarmony && std::fabs(*rows.back().nextHarmony - seq.back()) >= 12) ++leaps;
      return std::pair{above, leaps};
    };
    const auto before = profile(current);
    const auto after = profile(*res.bestPath);
    // Fewer high notes may not be bought with more leaps. From 2 high notes and 1 leap, a path
    // with 1 and 1 is taken, and one with 1 and 2 is dropped.
    if (!(after.first < before.first && after.second <= before.second)) return;
    for (std::size_t q = 0; q < rows.size(); ++q) set(rows[q].noteIndex, (*res.bestPath)[q]);
  }
};

}  // namespace

// Rewrites voice 0 into a line of thirds or sixths above the melody.
void run_output_adapter_interval_single_above_finalization_passes(std::vector<OutputHarmonyVoice>& voices,
                                                                  std::size_t voice_count,
                                                                  const IntervalSingleAboveArgs& args) {
  if (args.melodyNotes.empty() || !args.placement) return;
  // The length and the text are both tested; "above" has five characters, just as both preset
  // names below have nineteen. A call that does not fit returns with the voice unchanged.
  if (args.placement->size() != 5 || voice_count != 1 || voices.size() != 1 || *args.placement != "above") return;
  if (!args.preset || args.preset->size() != 19) return;
  if (voices[0].notes.empty()) return;
  // A named object, so it lasts until the passes below have finished. An unnamed temporary would
  // be destroyed at the end of this statement.
  const interval_pass_support::ChordTimesScope chord_times(args.chordStates);
  // Any other preset of the same length matches neither branch and changes nothing.
  if (*args.preset == "simple-harmony-3rds") {
    Thirds(voices[0], args).run();
  } else if (*args.preset == "simple-harmony-6ths") {
    Sixths(voices[0], args).run();
  }
}

std::vector<OutputHarmonyVoice> interval_single_above_probe(const IntervalSingleAboveProbeInput& input) {
  // Works on a copy, so the input keeps its original pitches and the caller gets the rewritten
  // voices back.
  auto voices = input.voices;
  const auto rc = rp::from_scalars(input.placement, input.voiceCount, input.aboveVoiceCount, input.bassVoiceIdx,
                                   input.harmonyMaxBelow, input.harmonyMaxAbove, input.harmonyMinPitchBass,
                                   input.harmonyMinPitchUpper);
  IntervalSingleAboveArgs args{input.tonic, input.chordStates, std::nullopt, rc, std::nullopt, std::nullopt, {},
                               std::nullopt, input.harmonyMinPitchUpper};
  // The argument object holds a span over the input's rows and no copy of them, so it may be used
  // only while the input lives, as it does for this call.
  if (input.chordPitchClassesByPosition)
    args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*input.chordPitchClassesByPosition);
  if (input.preset) args.preset = *input.preset;
  if (input.placement) args.placement = *input.placement;
  if (input.melodyNotes) args.melodyNotes = *input.melodyNotes;
  if (input.scalePitchClasses) args.scalePitchClasses = std::span<const double>(*input.scalePitchClasses);
  run_output_adapter_interval_single_above_finalization_passes(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_interval_single_above_family
