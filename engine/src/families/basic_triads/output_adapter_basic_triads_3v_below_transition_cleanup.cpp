#include "families/basic_triads/output_adapter_basic_triads_3v_below_transition_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_ranking.hpp"
#include "adapter/output_adapter_search_memo.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_below_transition_cleanup {

namespace {

using output_adapter_chord_metadata::ChordInfoAtTimeOrIndex;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::span<const double> targets(std::size_t k) {
  static constexpr double kTop[] = {4, 5, 7, 8, 9, 12};
  static constexpr double kMiddle[] = {7, 8, 9, 10, 12, 15};
  static constexpr double kBass[] = {12, 15, 17, 19, 24};
  return k == 0 ? std::span<const double>(kTop) : k == 1 ? std::span<const double>(kMiddle) : kBass;
}

bool semitone_or_tritone(double r) { return r == 1 || r == 6 || r == 11; }
bool second(double r) { return r == 1 || r == 2 || r == 10 || r == 11; }

}  // namespace

double transition_candidate_rank(double x, std::size_t k, double p, double m, std::optional<double> q,
                                 const ChordInfoAtTimeOrIndex& chord) {
  static constexpr double kFit[] = {14, 12, 9};
  static constexpr double kMotion[] = {1, 1.2, 1.4};
  static constexpr double kNear[] = {4, 6, 9};
  static constexpr double kHarsh[] = {780, 780, 220};
  static constexpr double kSecond[] = {260, 140, 140};
  const double u = m - x;
  const double r = jsmath::js_rem12(u);
  double v = std::fabs(x - p) + kFit[k] * nearest_distance(u, targets(k));
  if (q) v += kMotion[k] * transition_motion(std::fabs(x - *q));
  if (!contains(chord.pcs, pitch_class(x))) v += k == 2 ? 18 : 26;
  if (u < kNear[k]) v += 260;
  if (u <= 8 && semitone_or_tritone(r)) v += kHarsh[k];
  if (u <= 6 && second(r)) v += kSecond[k];
  if (k == 2 && chord.rootPc && chord.fifthPc && pitch_class(x) != pitch_class(*chord.rootPc) &&
      pitch_class(x) != pitch_class(*chord.fifthPc))
    v += 26;
  return v;
}

namespace {

// What one pitch of voice k brings to a stack's cost on its own; the same
// for every stack the pitch stands in.
struct TransitionVoice {
  double motion = 0;   // weighted distance from the position's own pitch
  double fit = 0;      // weighted distance of its interval under the melody from the voice's targets
  double clash = 0;    // a harsh interval under the melody
  double pc = 0;
  bool near = false;   // too close under the melody
  bool outside_scale = false;
  bool outside_chord = false;
  // The pitch class's number among the classes of the stacks searched (a NaN
  // class a number of its own), and how many of the chord's classes equal it.
  std::size_t cls = 0;
  std::size_t chord_matches = 0;
};

// Numbers the pitch classes of voice terms, the same number for equal
// classes, so that a stack's distinct classes and the chord classes they
// cover come from the numbers alone.
class ClassNumbers {
 public:
  explicit ClassNumbers(std::span<const double> chord_pcs) : chord_pcs_(chord_pcs) {}

  void number(TransitionVoice& t) {
    if (std::isnan(t.pc)) {
      // NaN equals no class, itself included: a number no other term gets.
      t.cls = kNaNFirst + nan_count_++;
      t.chord_matches = 0;
      return;
    }
    for (std::size_t i = 0; i < seen_.size(); ++i)
      if (seen_[i].first == t.pc) {
        t.cls = i;
        t.chord_matches = seen_[i].second;
        return;
      }
    const auto matches = static_cast<std::size_t>(std::count(chord_pcs_.begin(), chord_pcs_.end(), t.pc));
    t.cls = seen_.size();
    t.chord_matches = matches;
    seen_.emplace_back(t.pc, matches);
  }

 private:
  static constexpr std::size_t kNaNFirst = std::size_t{1} << 40;
  std::span<const double> chord_pcs_;
  std::vector<std::pair<double, std::size_t>> seen_;
  std::size_t nan_count_ = 0;
};

TransitionVoice transition_voice(std::size_t k, double x, double previous, double m, std::span<const double> pcs,
                                 std::span<const double> scale) {
  static constexpr double kMotion[] = {1, 0.95, 0.8};
  static constexpr double kFit[] = {16, 12, 8};
  static constexpr double kNear[] = {4, 6, 9};
  static constexpr double kHarsh[] = {1800, 1300, 300};
  static constexpr double kSecond[] = {320, 160, 160};
  TransitionVoice t;
  const double d = m - x;
  const double r = jsmath::js_rem12(d);
  t.motion = kMotion[k] * std::fabs(x - previous);
  t.fit = kFit[k] * nearest_distance(d, targets(k));
  t.near = d < kNear[k];
  if (d <= 8 && semitone_or_tritone(r)) t.clash += kHarsh[k];
  if (d <= 6 && second(r)) t.clash += kSecond[k];
  t.pc = pitch_class(x);
  t.outside_scale = !scale.empty() && !contains(scale, t.pc);
  t.outside_chord = !contains(pcs, t.pc);
  return t;
}

// What two neighbouring voices `upper` over `lower` bring to a stack's cost:
// 14 times the gap's distance from the usual gaps, then the four terms of a
// harsh, second, crowded or close gap with `weights` (0 where a term does not
// apply), in the order the cost adds them.
struct GapTerms {
  double nearest = 0;
  std::array<double, 4> add{};
};

constexpr std::array<double, 4> kUpperGapWeights = {860, 220, 2400, 460};
constexpr std::array<double, 4> kLowerGapWeights = {980, 260, 2400, 520};

GapTerms gap_terms(double upper, double lower, const std::array<double, 4>& weights) {
  static constexpr double kGaps[] = {4, 5, 7, 8, 9, 12};
  const double g = upper - lower;
  const double r = jsmath::js_rem12(g);
  const double top = std::max(upper, lower);
  GapTerms t;
  t.nearest = 14 * nearest_distance(g, kGaps);
  t.add[0] = g <= 8 && semitone_or_tritone(r) ? weights[0] : 0;
  t.add[1] = g <= 6 && second(r) ? weights[1] : 0;
  t.add[2] = g <= 3 && top <= 62 ? weights[2] : 0;
  t.add[3] = g > 3 && g <= 4 && top <= 62 ? weights[3] : 0;
  return t;
}

// What the position brings to the lowest voice's last term.
struct PositionTerms {
  bool strong = false;  // on beat one or three of the bar
  std::optional<double> root;
  std::optional<double> fifth;
};

PositionTerms position_terms(double time, const ChordInfoAtTimeOrIndex& chord) {
  const double b = time - 4 * std::trunc(time / 4);
  PositionTerms p;
  p.strong = b == 0 || b == 2;
  if (chord.rootPc) p.root = pitch_class(*chord.rootPc);
  if (chord.fifthPc) p.fifth = pitch_class(*chord.fifthPc);
  return p;
}

// The cost of stack c from its voices' own terms `t`, its gaps' `upper` and
// `lower` and the position's `at`; the terms are added in one fixed order
// (a term that does not apply adds 0, which leaves every sum as it was), so
// the sum does not depend on what was worked out ahead.
// Past the harsh intervals every term but the last adds a non-negative amount
// and the last takes off at most 48: a stack whose partial sum less 48 is
// already above `skip_above` costs more than that, and gets +inf.
double transition_cost(const Stack& c, const std::array<const TransitionVoice*, 3>& t, const GapTerms& upper,
                       const GapTerms& lower, double m, const PositionTerms& at, const ChordInfoAtTimeOrIndex& chord,
                       double skip_above) {
  if (!(c[0] > c[1] && c[1] > c[2] && c[0] < m && c[1] < m && c[2] < m)) return kInf;
  double v = t[0]->motion + t[1]->motion + t[2]->motion;
  v += t[0]->fit + t[1]->fit + t[2]->fit + upper.nearest + lower.nearest;
  if (t[0]->near) v += 1600;
  if (t[1]->near) v += 520;
  if (t[2]->near) v += 260;
  v += t[0]->clash + t[1]->clash + t[2]->clash;
  if (v - 48 > skip_above) return kInf;
  if (t[0]->outside_scale || t[1]->outside_scale || t[2]->outside_scale) v += 2000;
  // The stack's distinct classes, and the chord classes equal to one of them.
  const bool second_new = t[1]->cls != t[0]->cls;
  const bool third_new = t[2]->cls != t[0]->cls && t[2]->cls != t[1]->cls;
  const std::size_t distinct = std::size_t{1} + (second_new ? std::size_t{1} : 0) + (third_new ? std::size_t{1} : 0);
  if (chord.pcs.empty()) {
    v += 1080;
  } else {
    const std::size_t covered =
        t[0]->chord_matches + (second_new ? t[1]->chord_matches : 0) + (third_new ? t[2]->chord_matches : 0);
    if (covered < 3) v += 360 * (3 - static_cast<double>(covered));
  }
  if (distinct < 3) v += 420 * (3 - static_cast<double>(distinct));
  static constexpr double kNonChord[] = {60, 54, 48};
  for (std::size_t k = 0; k < 3; ++k)
    if (t[k]->outside_chord) v += kNonChord[k];
  v += upper.add[0];
  v += upper.add[1];
  v += lower.add[0];
  v += lower.add[1];
  v += upper.add[2];
  v += lower.add[2];
  v += upper.add[3];
  v += lower.add[3];
  if (at.root && t[2]->pc == *at.root) v -= at.strong ? 48 : 26;
  else if (at.fifth && t[2]->pc == *at.fifth) v -= at.strong ? 24 : 12;
  else v += 24;
  return v;
}

// A floor under the partial sum transition_cost tests against its bound, for
// every stack whose top voices have terms t0 and t1: the same sums with the
// lowest voice's terms and the lower gap's cost left out. They are all
// non-negative, and rounding keeps a sum from falling when a term grows, so
// a top pair whose floor less 48 is above the bound has every stack over it
// given +inf. NaN terms make it NaN, which rules nothing out.
double upper_pair_floor(const TransitionVoice& t0, const TransitionVoice& t1, const GapTerms& upper) {
  double v = t0.motion + t1.motion;
  v += t0.fit + t1.fit + upper.nearest;
  if (t0.near) v += 1600;
  if (t1.near) v += 520;
  v += t0.clash + t1.clash;
  return v;
}

}  // namespace

double transition_stack_cost(const Stack& c, const Stack& p, double m, double t, const ChordInfoAtTimeOrIndex& chord,
                             std::span<const double> scale, double skip_above) {
  std::array<TransitionVoice, 3> voices;
  ClassNumbers numbers(chord.pcs);
  for (std::size_t k = 0; k < 3; ++k) {
    voices[k] = transition_voice(k, c[k], p[k], m, chord.pcs, scale);
    numbers.number(voices[k]);
  }
  return transition_cost(c, {&voices[0], &voices[1], &voices[2]}, gap_terms(c[0], c[1], kUpperGapWeights),
                         gap_terms(c[1], c[2], kLowerGapWeights), m, position_terms(t, chord), chord, skip_above);
}

double transition_upper_pair_floor(double c0, double c1, const Stack& p, double m, const ChordInfoAtTimeOrIndex& chord,
                                   std::span<const double> scale) {
  return upper_pair_floor(transition_voice(0, c0, p[0], m, chord.pcs, scale),
                          transition_voice(1, c1, p[1], m, chord.pcs, scale),
                          gap_terms(c0, c1, kUpperGapWeights));
}

std::vector<std::pair<Stack, double>> cheapest_transition_stacks(const std::array<std::vector<double>, 3>& lists,
                                                                 const Stack& current, double m, double t,
                                                                 const ChordInfoAtTimeOrIndex& chord,
                                                                 std::span<const double> scale, std::size_t keep,
                                                                 std::vector<std::pair<Stack, double>>& scored) {
  // Each candidate pitch's own terms, worked out once for all the stacks
  // it stands in.
  std::array<std::vector<TransitionVoice>, 3> terms;
  ClassNumbers numbers(chord.pcs);
  for (std::size_t k = 0; k < 3; ++k) {
    terms[k].reserve(lists[k].size());
    for (const double x : lists[k]) {
      terms[k].push_back(transition_voice(k, x, current[k], m, chord.pcs, scale));
      numbers.number(terms[k].back());
    }
  }
  // Stacks sure to cost more than `keep` stacks already scored are left out:
  // they could never be among the `keep` kept.
  // The lower gap's terms of every middle and lowest pitch, and the
  // position's own, worked out once for all the stacks they stand in: a
  // middle pitch's row when a top pair over it is first searched, and only
  // for the lowest pitches under it.
  const std::size_t n2 = lists[2].size();
  std::vector<GapTerms> lower_gaps(lists[1].size() * n2);
  std::vector<bool> lower_row_done(lists[1].size(), false);
  const PositionTerms at = position_terms(t, chord);
  scored.clear();
  output_adapter_ranking::CountthLowest cheapest_bound(keep);
  for (std::size_t i0 = 0; i0 < lists[0].size(); ++i0) {
    const double c0 = lists[0][i0];
    for (std::size_t i1 = 0; i1 < lists[1].size(); ++i1) {
      const double c1 = lists[1][i1];
      if (!(c1 < c0)) continue;
      const GapTerms upper = gap_terms(c0, c1, kUpperGapWeights);
      // No stack is scored while this one's floor is over the bound.
      if (upper_pair_floor(terms[0][i0], terms[1][i1], upper) - 48 > cheapest_bound.bound()) continue;
      if (!lower_row_done[i1]) {
        lower_row_done[i1] = true;
        for (std::size_t i2 = 0; i2 < n2; ++i2)
          if (lists[2][i2] < c1) lower_gaps[i1 * n2 + i2] = gap_terms(c1, lists[2][i2], kLowerGapWeights);
      }
      for (std::size_t i2 = 0; i2 < lists[2].size(); ++i2) {
        const double c2 = lists[2][i2];
        if (!(c2 < c1)) continue;
        const Stack s{c0, c1, c2};
        const double cost =
            transition_cost(s, {&terms[0][i0], &terms[1][i1], &terms[2][i2]}, upper,
                            lower_gaps[i1 * n2 + i2], m, at, chord,
                            cheapest_bound.bound());
        // A cost above the bound has `keep` lower ones before it.
        if (std::isfinite(cost) && !(cost > cheapest_bound.bound())) {
          scored.push_back({s, cost});
          cheapest_bound.add(cost);
        }
      }
    }
  }
  return output_adapter_ranking::lowest_by_key_nan_last(scored, [](const auto& entry) { return entry.second; }, keep);
}

void transition_search_inputs(const TransitionPosition& at, std::span<const double> scale,
                               std::vector<double>& inputs) {
  inputs.assign(at.current.begin(), at.current.end());
  inputs.push_back(at.previous ? 1 : 0);
  if (at.previous) inputs.insert(inputs.end(), at.previous->begin(), at.previous->end());
  inputs.push_back(at.m);
  inputs.push_back(position_terms(at.t, at.chord).strong ? 1 : 0);
  inputs.insert(inputs.end(), at.floors.begin(), at.floors.end());
  inputs.insert(inputs.end(), at.ceilings.begin(), at.ceilings.end());
  for (const auto& tone : {at.chord.rootPc, at.chord.thirdPc, at.chord.fifthPc})
    output_adapter_search_memo::append_optional(inputs, tone);
  output_adapter_search_memo::append_list(inputs, at.chord.pcs);
  inputs.insert(inputs.end(), scale.begin(), scale.end());
}

RankedStacks rank_transition_stacks(const TransitionPosition& at, std::span<const double> scale,
                                    std::vector<std::pair<Stack, double>>& scored) {
  const double m = at.m;
  std::array<std::vector<double>, 3> lists;
  for (std::size_t k = 0; k < 3; ++k) {
    const double p = at.current[k];
    const double o1 = at.current[k == 0 ? 1 : 0];
    const double o2 = at.current[k == 2 ? 1 : 2];
    const std::optional<double> q = at.previous ? std::optional<double>((*at.previous)[k]) : std::nullopt;
    const double floor = at.floors[k];
    const double ceiling = at.ceilings[k];
    pitch_arithmetic::UniqueList raw;
    raw.add(p);
    static constexpr double kOffsets[] = {-24, -19, -17, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                                          1,   2,   3,   4,   5,   7,   8,   9,  10, 12, 14, 16, 17, 19, 24};
    for (const double o : kOffsets) {
      raw.add(p + o);
      if (q) raw.add(*q + o);
    }
    if (q) raw.add(*q);
    for (const double d : targets(k)) raw.add(m - d);
    for (const double o : {o1, o2}) {
      for (const double e : {4.0, 5.0, 7.0, 8.0, 9.0, 12.0}) {
        raw.add(k == 2 ? o - e : o + e);
        raw.add(o - e);
      }
    }
    std::vector<double> anchors{p, m, m - 5, m - 7, m - 9, m - 12};
    if (q) anchors.push_back(*q);
    anchors.push_back(o1);
    anchors.push_back(o2);
    std::vector<double> classes(at.chord.pcs.begin(), at.chord.pcs.end());
    for (const auto& tone : {at.chord.rootPc, at.chord.thirdPc, at.chord.fifthPc})
      if (tone) classes.push_back(pitch_class(*tone));
    // The octaves of pitch_arithmetic::octave_indices(b, 3) of every anchor's b.
    raw.add_octave_grid(anchors, classes, 3);
    std::vector<double> kept;
    for (const double x : raw.items())
      if (floor <= x && x <= ceiling && x < m && (scale.empty() || contains(scale, pitch_class(x))))
        kept.push_back(x);
    if (kept.empty()) {
      static constexpr double kDrop[] = {7, 10, 15};
      kept.push_back(std::max(std::min(m - kDrop[k], ceiling), floor));
    } else {
      kept = output_adapter_ranking::lowest_by_key_nan_last(
          kept, [&](double x) { return transition_candidate_rank(x, k, p, m, q, at.chord); }, 16);
    }
    lists[k] = std::move(kept);
  }
  RankedStacks ranked;
  for (const auto& e : cheapest_transition_stacks(lists, at.current, m, at.t, at.chord, scale, 26, scored)) {
    ranked.candidates.push_back(e.first);
    ranked.costs.push_back(e.second);
  }
  return ranked;
}

namespace {

struct SeqState {
  TransitionPosition at;
  std::vector<Stack> candidates;
  std::vector<double> costs;  // the cost each candidate was ranked by, the current stack's when appended
  std::size_t current_index = 0;  // where the current stack stands among the candidates
};

}  // namespace

bool transition_path_accepts(double improvement) { return improvement >= 10; }

// Re-chooses the line of stacks under the melody where it leaps or crowds, then orders and clamps every stack.
void run_output_adapter_basic_triads_3v_below_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vBelowTransitionCleanupArgs& args) {
  if (!args.preset || *args.preset != "basic-triads" || !args.placement || *args.placement != "below") return;
  if (voice_count != 3 || voices.size() < 3 || args.melodyNotes.empty() || args.chordStates.empty()) return;
  std::vector<double> scale;
  if (args.scalePitchClasses)
    for (const double p : *args.scalePitchClasses) add_unique(scale, pitch_class(p));
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                           args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const auto melody = args.melodyNotes;
  const bool aligned = output_adapter_note_lookup::index_aligned(voices[0].notes, melody);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  const auto stack_at = [&](std::size_t i) {
    return Stack{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
  };
  const auto melody_at = [&](std::size_t i) {
    return output_adapter_note_lookup::melody_partner_pitch(melody, aligned, i, args.noteStart(voices[0].notes[i]));
  };
  std::vector<Stack> found;
  for (std::size_t i = 0; i < n; ++i) found.push_back(stack_at(i));
  std::vector<SeqState> seq;
  // Every stack of one position with its cost; kept across positions for its room.
  std::vector<std::pair<Stack, double>> scored;
  // The ranked stacks of a position and their costs, by everything the
  // candidate lists and their search read.
  output_adapter_search_memo::SearchMemo<RankedStacks> searched;
  std::vector<double> inputs;
  for (std::size_t i = 0; i < n; ++i) {
    SeqState st;
    TransitionPosition& at = st.at;
    at.t = args.noteStart(voices[0].notes[i]);
    at.m = melody_at(i);
    at.chord = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, at.t,
                                                                                    args.tonic.value_or(0));
    at.current = found[i];
    if (i > 0) at.previous = found[i - 1];
    const double m = at.m;
    if (!at.chord.pcs.empty()) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (k == 0) at.floors[k] = m <= 45 ? 33 : m <= 48 ? 34 : m <= 52 ? 38 : args.harmonyMinPitchUpper;
        else if (k == 1) at.floors[k] = m <= 45 ? 29 : m <= 48 ? 31 : m <= 52 ? 35 : m <= 55 ? 36 : args.harmonyMinPitchUpper;
        else at.floors[k] = m <= 45 ? 24 : m <= 48 ? 25 : m <= 52 ? 27 : m <= 55 ? 29 : args.harmonyMinPitchBassStrictTriads;
        at.ceilings[k] = args.voiceCeilingCallback(k, "below");
      }
      const RankedStacks* ranked = nullptr;
      if (args.keepSearches) {
        transition_search_inputs(at, scale, inputs);
        ranked = searched.find(inputs);
      }
      if (ranked) {
        st.candidates = ranked->candidates;
        st.costs = ranked->costs;
      } else {
        RankedStacks fresh = rank_transition_stacks(at, scale, scored);
        if (args.keepSearches) searched.keep(inputs, fresh);
        st.candidates = std::move(fresh.candidates);
        st.costs = std::move(fresh.costs);
      }
      const auto it = std::find(st.candidates.begin(), st.candidates.end(), at.current);
      st.current_index = static_cast<std::size_t>(it - st.candidates.begin());
      // A stack holding a NaN equals nothing, itself included: it is appended.
      if (it == st.candidates.end()) st.candidates.push_back(at.current);
    } else {
      st.candidates.push_back(at.current);
    }
    seq.push_back(std::move(st));
  }
  if (n >= 2) {
    bool rechoose = false;
    for (std::size_t j = 1; j < n && !rechoose; ++j) {
      for (std::size_t k = 0; k < 3; ++k) rechoose = rechoose || std::fabs(found[j][k] - found[j - 1][k]) >= 12;
      const Stack& s = found[j];
      rechoose = rechoose || (s[0] - s[1] <= 3 && std::max(s[0], s[1]) <= 62) ||
                 (s[1] - s[2] <= 3 && std::max(s[1], s[2]) <= 62);
    }
    if (rechoose) {
      std::vector<std::vector<double>> candidates;
      std::vector<double> current;
      // The ranked candidates keep the cost they were ranked by, which is the
      // node cost itself: ranked against the same current stack, and a finite
      // cost under the bound is the cost without one. A current stack that was
      // appended is priced here.
      for (auto& st : seq)
        for (std::size_t c = st.costs.size(); c < st.candidates.size(); ++c)
          st.costs.push_back(transition_stack_cost(st.candidates[c], st.at.current, st.at.m, st.at.t, st.at.chord, scale));
      for (const auto& st : seq) {
        std::vector<double> idx;
        for (std::size_t c = 0; c < st.candidates.size(); ++c) idx.push_back(static_cast<double>(c));
        candidates.push_back(std::move(idx));
        current.push_back(static_cast<double>(st.current_index));
      }
      const auto at = [&](std::size_t pos, double v) -> const Stack& {
        return seq[pos].candidates[static_cast<std::size_t>(v)];
      };
      // Every step costs at least 0: motion, leaps and the bass leap only add.
      const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence_with_floor(
          candidates, current,
          [&](std::size_t pos, double v) { return seq[pos].costs[static_cast<std::size_t>(v)]; },
          [&](std::size_t prev, std::size_t pos, double pv, double v) {
            const Stack& a = at(prev, pv);
            const Stack& b = at(pos, v);
            double cost = 0;
            int big = 0;
            static constexpr double kWeights[] = {1, 1.2, 1.4};
            for (std::size_t k = 0; k < 3; ++k) {
              const double d = std::fabs(b[k] - a[k]);
              cost += kWeights[k] * transition_motion(d);
              big += d >= 12 ? 1 : 0;
            }
            static constexpr double kBig[] = {0, 120, 280, 580};
            cost += kBig[big];
            if (std::fabs(b[2] - a[2]) >= 12) cost += 140;
            return cost;
          },
          0.0);
      if (result.bestPath && transition_path_accepts(result.improvement)) {
        for (std::size_t j = 0; j < n; ++j) {
          const Stack& s = at(j, (*result.bestPath)[j]);
          for (std::size_t k = 0; k < 3; ++k) voices[k].notes[j].pitch = s[k];
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double m = seq[i].at.m;
    Stack s = stack_at(i);
    std::sort(s.begin(), s.end(), [](double a, double b) { return a > b; });
    const double v0 = std::min(m - 1, s[0]);
    const double v1 = std::min(v0 - 1, s[1]);
    const double v2 = std::min(v1 - 1, s[2]);
    voices[0].notes[i].pitch = v0;
    voices[1].notes[i].pitch = v1;
    voices[2].notes[i].pitch = v2;
  }
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_below_transition_cleanup
