#include "families/basic_triads/output_adapter_basic_triads_3v_below_stack_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_ranking.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;

bool in_scale(std::span<const double> scale, double p) { return scale.empty() || contains(scale, pitch_class(p)); }

}  // namespace

BelowFault classify_below_stack(const Stack& s, double m, std::span<const double> pcs, std::span<const double> scale) {
  const auto r = [](double x) { return jsmath::js_rem12(x); };
  const double s0 = s[0], s1 = s[1], s2 = s[2];
  const double mpc = pitch_class(m);
  bool strict = s0 < 40 || s1 < 40 || s2 < 40;
  if (!scale.empty()) strict = strict || !in_scale(scale, s0) || !in_scale(scale, s1) || !in_scale(scale, s2);
  strict = strict || m - s0 < 3;
  const double a01 = r(std::fabs(s0 - s1));
  const double a12 = r(std::fabs(s1 - s2));
  strict = strict || a01 == 1 || a01 == 11 || a12 == 1 || a12 == 11;
  strict = strict || s1 >= s0 || s2 >= s1;
  if (!strict && contains(pcs, mpc) &&
      (pitch_class(s0) == mpc || pitch_class(s1) == mpc || pitch_class(s2) == mpc)) {
    const double present[] = {mpc, pitch_class(s0), pitch_class(s1), pitch_class(s2)};
    strict = std::all_of(pcs.begin(), pcs.end(), [&](double c) { return contains(present, c); });
  }
  if (strict) return BelowFault::Strict;
  const double d0 = std::fabs(m - s0);
  const double d1 = std::fabs(m - s1);
  const double g01 = s0 - s1;
  const double g12 = s1 - s2;
  const auto harsh = [&](double d) { return d <= 8 && (r(d) == 1 || r(d) == 6 || r(d) == 11); };
  const bool soft = (m < 95 ? d0 > 11 : d0 > 9) || harsh(d0) || harsh(d1) || g01 <= 2 || (g01 <= 3 && s0 <= 60) ||
                    (g12 <= 3 && s1 <= 58) || (m <= 52 && (g01 <= 4 || g12 <= 4));
  return soft ? BelowFault::Soft : BelowFault::None;
}

namespace {

// What one pitch of voice k adds to a stack's cost on its own, in the order
// the cost adds it; the same for every stack the pitch stands in.
struct VoiceTerms {
  double pc = 0;
  std::array<double, 10> add{};
  std::size_t count = 0;
  std::size_t cls = 0;  // the class's number in the search (see ClassCosts)

  void plus(double x) { add[count++] = x; }
};

VoiceTerms voice_terms(std::size_t k, double v, double previous, double m, std::span<const double> pcs,
                       std::optional<double> root, std::optional<double> fifth, std::span<const double> scale) {
  const auto r = [](double x) { return jsmath::js_rem12(x); };
  VoiceTerms t;
  t.pc = pitch_class(v);
  const double d = m - v;
  const double a = std::fabs(d);
  const double rr = r(a);
  t.plus(1.3 * std::fabs(v - previous));
  if (!scale.empty() && !in_scale(scale, v)) t.plus(900);
  if (!contains(pcs, t.pc)) t.plus(420);
  if (!(v < m)) t.plus(1700);
  if (k == 0) {
    if (d < 3) t.plus(950);
    if (m < 95 && d > 11) t.plus(22 * (d - 11));
    if (m >= 95 && d > 9) t.plus(110 * (d - 9));
    if (a <= 8) t.plus((rr == 1 || rr == 11) ? 1100 : rr == 6 ? 860 : 0);
    if (a <= 6 && (rr == 2 || rr == 10)) t.plus(240);
  } else if (k == 1) {
    if (d > 15) t.plus(12 * (d - 15));
    if (a <= 8) t.plus((rr == 1 || rr == 11) ? 760 : rr == 6 ? 880 : 0);
    if (a <= 6 && (rr == 2 || rr == 10)) t.plus(220);
  } else {
    if (d > 21) t.plus(8 * (d - 21));
    if (v <= 52 && a <= 8) t.plus((rr == 1 || rr == 11) ? 220 : rr == 6 ? 260 : 0);
    if (v <= 50 && a <= 6 && (rr == 2 || rr == 10)) t.plus(120);
    if (root && t.pc == pitch_class(*root)) t.plus(-(m <= 55 ? 46 : 28));
    else if (fifth && t.pc == pitch_class(*fifth)) t.plus(-(m <= 55 ? 28 : 16));
    else if (m <= 52) t.plus(42);
    if (m <= 52 && d < 11) t.plus(18 * (11 - d));
  }
  return t;
}

// What two voices a gap apart add to a stack's cost.
double pair_cost(double upper, double lower) {
  const double g = upper - lower;
  const double rr = jsmath::js_rem12(std::fabs(g));
  double x = 0;
  if (g <= 0) x += 1500 + (g == 0 ? 900 : 0);
  if (std::fabs(g) <= 8) x += (rr == 1 || rr == 11) ? 340 : rr == 6 ? 260 : 0;
  if (std::fabs(g) <= 6 && (rr == 2 || rr == 10)) x += 170;
  return x;
}

// The first terms of a stack's cost, which its voices' classes alone decide:
// the chord tones missing, the classes repeated and the melody's class
// doubled, summed from 0 in the cost's order.
double class_cost(const std::array<const VoiceTerms*, 3>& t, double m, std::span<const double> pcs) {
  const double mpc = pitch_class(m);
  double cost = 0;
  pitch_arithmetic::SmallSet<3> set;
  for (const VoiceTerms* v : t) set.add_unique(v->pc);
  pitch_arithmetic::SmallSet<4> u;
  for (const double x : set.view()) u.add_unique(x);
  const bool melody_tone = contains(pcs, mpc);
  if (melody_tone) u.add_unique(mpc);
  for (const double tone : pcs)
    if (!u.contains(tone)) cost += 420;
  if (set.size() < 3) cost += 260 * (3 - static_cast<double>(set.size()));
  int doubled = 0;
  for (const VoiceTerms* v : t) doubled += v->pc == mpc ? 1 : 0;
  if (doubled >= 1 && melody_tone &&
      std::all_of(pcs.begin(), pcs.end(), [&](double tone) { return tone == mpc || set.contains(tone); }))
    cost += 320.0 * doubled;
  return cost;
}

// The cost of stack c before its sophistication score, from its voices' own
// terms `t`, their class_cost `classes` and the top pair's `pair01`
// (= pair_cost(c[0], c[1])); every term is added in one fixed order, so the
// sum does not depend on what was worked out ahead.
double cost_before_sophistication(const Stack& c, const std::array<const VoiceTerms*, 3>& t, double classes,
                                  double pair01, double m) {
  const auto r = [](double x) { return jsmath::js_rem12(x); };
  double cost = classes;
  for (const VoiceTerms* v : t)
    for (std::size_t j = 0; j < v->count; ++j) cost += v->add[j];
  cost += pair01 + pair_cost(c[0], c[2]) + pair_cost(c[1], c[2]);
  const double g01 = c[0] - c[1];
  const double g12 = c[1] - c[2];
  const double top = std::max(c[0], c[1]);
  const double low = std::max(c[1], c[2]);
  const double r01 = r(std::fabs(g01));
  const double r12 = r(std::fabs(g12));
  if (g01 <= 2) cost += 420;
  if (g01 <= 3) cost += top <= 54 ? 520 : top <= 60 ? 280 : 0;
  if (g01 <= 4 && top <= 60) cost += 180 + ((r01 == 1 || r01 == 2 || r01 == 10 || r01 == 11) ? 220 : 0);
  if (g12 <= 3) cost += low <= 54 ? 520 : low <= 58 ? 320 : 0;
  if (g12 <= 4 && low <= 58 && (r12 == 1 || r12 == 2 || r12 == 10 || r12 == 11)) cost += 220;
  if (m <= 52) {
    if (g01 < 5) cost += 120 * (5 - g01);
    if (g12 < 5) cost += 100 * (5 - g12);
  }
  if (top <= 54 && g01 >= 4 && g01 <= 9) cost -= 24;
  if (low <= 54 && g12 >= 4 && g12 <= 12) cost -= 20;
  if (t[0]->pc == t[1]->pc && g01 <= 12 && top <= 60) cost += 180;
  if (t[1]->pc == t[2]->pc && g12 <= 12 && low <= 58) cost += 160;
  return cost;
}

// A floor under cost_before_sophistication of every stack whose top voices
// have terms t0 and t1 (pair01 = pair_cost of the two). It adds, in the
// cost's own order, only some of its terms: the top voices' own, the least
// the lowest voice's own can take off (-46), the top pair's cost in place of
// the three pairs' sum, and the two gap rewards (-24, -20). Every term left
// out adds a non-negative amount, and rounding keeps a sum from falling when
// a term grows, so the floor is never above the cost. NaN terms make it NaN.
double upper_pair_floor(const VoiceTerms& t0, const VoiceTerms& t1, double pair01) {
  double floor = 0;
  for (std::size_t j = 0; j < t0.count; ++j) floor += t0.add[j];
  for (std::size_t j = 0; j < t1.count; ++j) floor += t1.add[j];
  floor += -46;
  floor += pair01;
  floor += -24;
  floor += -20;
  return floor;
}

// class_cost of the stacks of one search from numbers given to the classes:
// the chord's classes first, then every candidate's (a NaN class a number of
// its own, as it equals nothing), so that a chord tone is among a stack's
// classes exactly when its number is among the voices' numbers.
class ClassCosts {
 public:
  ClassCosts(double m, std::span<const double> pcs)
      : mpc_(pitch_class(m)), melody_tone_(contains(pcs, mpc_)) {
    for (const double tone : pcs) {
      tones_.push_back({std::isnan(tone) ? kNone : number_of(tone), melody_tone_ && tone == mpc_});
    }
  }

  void number(VoiceTerms& t) { t.cls = std::isnan(t.pc) ? kNaNFirst + nan_count_++ : number_of(t.pc); }

  // class_cost of the stack of terms t, added up in its order.
  double cost(const std::array<const VoiceTerms*, 3>& t) const {
    const std::size_t a = t[0]->cls, b = t[1]->cls, c = t[2]->cls;
    double cost = 0;
    bool all_present = true;
    for (const Tone& tone : tones_)
      if (!(tone.melody || tone.cls == a || tone.cls == b || tone.cls == c)) {
        cost += 420;
        all_present = false;
      }
    const std::size_t distinct = std::size_t{1} + (b != a ? std::size_t{1} : 0) + (c != a && c != b ? std::size_t{1} : 0);
    if (distinct < 3) cost += 260 * (3 - static_cast<double>(distinct));
    int doubled = 0;
    for (const VoiceTerms* v : t) doubled += v->pc == mpc_ ? 1 : 0;
    if (doubled >= 1 && melody_tone_ && all_present) cost += 320.0 * doubled;
    return cost;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kNaNFirst = std::size_t{1} << 40;
  struct Tone {
    std::size_t cls;  // kNone for a NaN tone, which no voice holds
    bool melody;      // the melody's class, held by the melody
  };

  std::size_t number_of(double pc) {
    const auto i = static_cast<std::size_t>(std::find(classes_.begin(), classes_.end(), pc) - classes_.begin());
    if (i == classes_.size()) classes_.push_back(pc);
    return i;
  }

  double mpc_;
  bool melody_tone_;
  std::vector<double> classes_;
  std::vector<Tone> tones_;
  std::size_t nan_count_ = 0;
};

// Whether no stack whose cost before sophistication is at least `floor` can
// beat `best_cost`: the search's own test, worked on the floor (a NaN floor
// rules nothing out).
bool floor_rules_out(double best_cost, double floor) {
  return best_cost <= (floor + kStackSophisticationFloor) + 1e-6;
}

// The whole cost: the sophistication score comes last.
double with_sophistication(double cost, const Stack& c, const Stack& p, double m, std::span<const double> pcs,
                           std::optional<double> root, std::optional<double> fifth) {
  return cost + output_adapter_full_chords_sophistication::score_full_chords_stack_sophistication(
                    {root, fifth, c, pcs, std::span<const double>(p), m, false});
}

}  // namespace

double final_stack_cost(const Stack& c, const Stack& p, double m, std::span<const double> pcs,
                        std::optional<double> root, std::optional<double> fifth, std::span<const double> scale) {
  std::array<VoiceTerms, 3> terms;
  for (std::size_t k = 0; k < 3; ++k) terms[k] = voice_terms(k, c[k], p[k], m, pcs, root, fifth, scale);
  const std::array<const VoiceTerms*, 3> t{&terms[0], &terms[1], &terms[2]};
  return with_sophistication(cost_before_sophistication(c, t, class_cost(t, m, pcs), pair_cost(c[0], c[1]), m), c, p, m,
                             pcs, root, fifth);
}

double upper_pair_cost_floor(double c0, double c1, const Stack& p, double m, std::span<const double> pcs,
                             std::optional<double> root, std::optional<double> fifth, std::span<const double> scale) {
  return upper_pair_floor(voice_terms(0, c0, p[0], m, pcs, root, fifth, scale),
                          voice_terms(1, c1, p[1], m, pcs, root, fifth, scale), pair_cost(c0, c1)) +
         kStackSophisticationFloor;
}

BelowStackChoice cheapest_below_stack(const std::array<std::vector<double>, 3>& lists, const Stack& cur, double m,
                                      std::span<const double> pcs, std::optional<double> root,
                                      std::optional<double> fifth, std::span<const double> scale) {
  Stack best = cur;
  const double cur_cost = final_stack_cost(cur, cur, m, pcs, root, fifth, scale);
  double best_cost = cur_cost;
  // Each candidate pitch's own terms, worked out once for all the stacks it
  // stands in.
  ClassCosts classes(m, pcs);
  std::array<std::vector<VoiceTerms>, 3> terms;
  for (std::size_t k = 0; k < 3; ++k) {
    terms[k].reserve(lists[k].size());
    for (const double x : lists[k]) {
      terms[k].push_back(voice_terms(k, x, cur[k], m, pcs, root, fifth, scale));
      classes.number(terms[k].back());
    }
  }
  for (std::size_t i0 = 0; i0 < lists[0].size(); ++i0) {
    const double c0 = lists[0][i0];
    if (!(c0 < m)) continue;
    for (std::size_t i1 = 0; i1 < lists[1].size(); ++i1) {
      const double c1 = lists[1][i1];
      if (!(c1 < m && c1 < c0)) continue;
      const double pair01 = pair_cost(c0, c1);
      if (floor_rules_out(best_cost, upper_pair_floor(terms[0][i0], terms[1][i1], pair01))) continue;
      for (std::size_t i2 = 0; i2 < lists[2].size(); ++i2) {
        const double c2 = lists[2][i2];
        if (!(c2 < m && c2 < c1)) continue;
        const Stack s{c0, c1, c2};
        const std::array<const VoiceTerms*, 3> t{&terms[0][i0], &terms[1][i1], &terms[2][i2]};
        const double before = cost_before_sophistication(s, t, classes.cost(t), pair01, m);
        // Sums round monotonically, so a stack that cannot win even with the
        // lowest sophistication score cannot win with its own.
        if (!(best_cost > (before + kStackSophisticationFloor) + 1e-6)) continue;
        const double sc = with_sophistication(before, s, cur, m, pcs, root, fifth);
        if (best_cost > sc + 1e-6) {
          best = s;
          best_cost = sc;
        }
      }
    }
  }
  return {best, best_cost, cur_cost};
}

bool below_stack_accepts(BelowFault fault, double gain, double m) {
  if (fault == BelowFault::None) return false;
  return fault == BelowFault::Strict ? gain > 0 : gain >= (m <= 52 ? 16 : 18);
}

// Replaces each faulty stack under the melody by the cheapest admissible one.
void run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vBelowFinalStackCleanupArgs& args) {
  if (voice_count != 3 || voices.size() < 3 || args.melodyNotes.empty() || args.chordStates.empty()) return;
  std::vector<double> scale;
  if (args.scalePitchClasses)
    for (const double p : *args.scalePitchClasses) add_unique(scale, pitch_class(p));
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                           args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const auto melody = args.melodyNotes;
  const bool aligned = output_adapter_note_lookup::index_aligned(voices[0].notes, melody);
  const double upper40 = std::max(args.harmonyMinPitchUpper, 40.0);
  const double bass40 = std::max(args.harmonyMinPitchBassStrictTriads, 40.0);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  std::vector<double> inputs;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = args.noteStart(voices[0].notes[i]);
    const double m = output_adapter_note_lookup::melody_partner_pitch(melody, aligned, i, t);
    const auto chord = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, t,
                                                                                          args.tonic.value_or(0));
    if (chord.pcs.empty()) continue;
    const Stack cur{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
    const BelowFault fault = classify_below_stack(cur, m, chord.pcs, scale);
    if (fault == BelowFault::None) continue;
    std::array<double, 3> floors{};
    std::array<double, 3> ceilings{};
    for (std::size_t k = 0; k < 3; ++k) {
      if (k == 0) floors[k] = m <= 45 ? 36 : m <= 48 ? 37 : m <= 52 ? 38 : upper40;
      else if (k == 1) floors[k] = m <= 45 ? 29 : m <= 48 ? 31 : m <= 52 ? 35 : m <= 55 ? 36 : upper40;
      else floors[k] = m <= 45 ? 24 : m <= 48 ? 25 : m <= 52 ? 27 : m <= 55 ? 29 : bass40;
      const double above_ceiling = args.voiceCeilingCallback(k, "above");
      ceilings[k] = output_adapter_range_semantics::resolve_basic_triads_adaptive_max_pitch(
          {std::string("below"), 3, static_cast<double>(k), 0, output_adapter_range_policy::VoiceDir::Below, m,
           args.voiceCeilingCallback(k, "below"), above_ceiling, above_ceiling});
    }
    // Everything the search below reads.
    if (args.memo) {
      inputs.assign(cur.begin(), cur.end());
      inputs.push_back(m);
      inputs.insert(inputs.end(), floors.begin(), floors.end());
      inputs.insert(inputs.end(), ceilings.begin(), ceilings.end());
      for (const std::optional<double>& tone : {chord.rootPc, chord.fifthPc})
        output_adapter_search_memo::append_optional(inputs, tone);
      output_adapter_search_memo::append_list(inputs, chord.pcs);
      inputs.insert(inputs.end(), scale.begin(), scale.end());
      if (const std::optional<Stack>* taken = args.memo->find(inputs)) {
        if (*taken)
          for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = (**taken)[k];
        continue;
      }
    }
    std::array<std::vector<double>, 3> lists;
    for (std::size_t k = 0; k < 3; ++k) {
      const double p = cur[k];
      const double floor = floors[k];
      const double ceiling = ceilings[k];
      pitch_arithmetic::UniqueList raw;
      raw.add(p);
      static constexpr double kOffsets[] = {-12, -9, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 9, 12};
      if (k >= 1) {
        if (k == 2) raw.add(p - 17);
        raw.add(p - 14);
      }
      for (const double o : kOffsets) raw.add(p + o);
      std::vector<double> anchors;
      if (k == 0) anchors = {p, m - 4, m - 5, m - 7, m - 9};
      else if (k == 1) anchors = {p, m - 7, m - 9, m - 12, m - 14};
      else anchors = {p, m - 10, m - 12, m - 15, m - 17, m - 19};
      // The octaves of pitch_arithmetic::octave_indices(o, 2) of every anchor's o.
      raw.add_octave_grid(anchors, chord.pcs, 2);
      std::vector<double> kept;
      for (const double x : raw.items())
        if (floor <= x && x <= ceiling && x < m && in_scale(scale, x)) kept.push_back(x);
      const double target = k == 0 ? 5 : k == 1 ? (m <= 52 ? 9 : 7) : (m <= 52 ? 14 : 10);
      const auto key = [&](double x) {
        return std::fabs(x - p) + (contains(chord.pcs, pitch_class(x)) ? 0 : 40) + 8 * std::max(x - m + 4, 0.0) +
               1.8 * std::fabs(m - x - target);
      };
      kept = output_adapter_ranking::lowest_by_key_nan_last(kept, key, 18);
      if (kept.empty()) kept.push_back(p);
      lists[k] = std::move(kept);
    }
    const BelowStackChoice choice = cheapest_below_stack(lists, cur, m, chord.pcs, chord.rootPc, chord.fifthPc, scale);
    std::optional<Stack> taken;
    if (!(choice.best == cur) && below_stack_accepts(fault, choice.current_cost - choice.cost, m)) taken = choice.best;
    if (args.memo) args.memo->keep(inputs, taken);
    if (taken)
      for (std::size_t k = 0; k < 3; ++k) voices[k].notes[i].pitch = (*taken)[k];
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup
