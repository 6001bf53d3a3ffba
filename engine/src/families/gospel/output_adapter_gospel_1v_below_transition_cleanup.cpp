/*
 * Moves the single harmony voice under the melody onto a line with fewer clashes and leaps,
 * changing pitches and nothing else. The pass gives each note its melody pitch, chord facts, range
 * and a short list of candidate pitches, then has the sequence optimizer choose a path using a
 * cost per note and a cost per move. The old and new lines are counted by the same faults, and the
 * new pitches are written only after that comparison and the saving pass their tests. Until then
 * the notes keep their entry pitches, which the candidate stage reads when it looks at neighbours.
 */
#include "families/gospel/output_adapter_gospel_1v_below_transition_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/chord_metadata.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "request/tune_lookup.hpp"
#include "harmony_core/jsmath.hpp"

namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The second remainder lifts negative values into range: -1 stays -1 after the first step, then 11
// after adding 12. Chord and scale lists are stored in this form, so a plain equality test against
// them works.
double pc(double p) { return jsmath::js_rem12(jsmath::js_rem12(p) + 12.0); }
bool has(std::span<const double> list, double x) { return std::find(list.begin(), list.end(), x) != list.end(); }
// Tests for a clash at close range only. An interval of 13 has class 1 but fails because it is
// wider than 8, so the same class an octave further out is not held against a pitch.
bool within8(double d, std::initializer_list<double> classes) {
  const double c = jsmath::js_rem12(d);
  return d <= 8 && std::find(classes.begin(), classes.end(), c) != classes.end();
}

struct BelowState {
  GospelNoteChord chord;
  std::vector<double> candidates;
  double melody = 0;
  double start = 0;
  // The pitch the note had when the pass began. It stays the reference for motion costs and for
  // the present line, whatever the optimizer chooses.
  double entry = 0;
  double floor = 0;
  double ceiling = 0;
};

struct Counts {
  long severe = 0, mild = 0, crossing = 0, out_of_scale = 0, non_chord = 0, leap = 0, octave = 0;
};

// Distance from gap `g` to the nearest favoured gap: 10 gives 1 (from 9) and 20 gives 6 (from 14).
// A NaN gap loses each comparison and leaves infinity.
double near_below(double g) {
  double best = kInf;
  for (double k : {5.0, 7.0, 9.0, 12.0, 14.0}) best = std::min(best, std::fabs(g - k));
  return best;
}

}  // namespace

void unique_append(std::vector<double>& list, double x) {
  if (!has(list, x)) list.push_back(x);
}

// The octave is taken from `anchor`, not from `k`: class 0 around 62 starts from octave 5 and
// yields 24, 36 and so on up to 96. Values already listed are skipped, so overlapping anchors do
// not grow the list twice.
void append_seven_octaves(std::vector<double>& list, double k, double anchor) {
  const double b = std::floor(anchor / 12.0);
  for (double o = -3; o <= 3; o += 1) unique_append(list, k + 12.0 * (b + o));
}

namespace {

std::optional<GospelNoteChord> note_chord_of(const output_adapter_pass_values::FamilyChordState& s,
                                             std::optional<double> tonic) {
  const auto interval = chord_metadata::chord_root_interval(s.chord);
  const auto quality = chord_metadata::chord_quality(s.chord);
  GospelNoteChord facts;
  // The symbol wins over the voicing and gives a bare triad. With tonic 0, interval 9 and quality
  // minor the classes are 9, 0 and 4. A quality other than the three named here gets a third of 4
  // and a fifth of 7.
  if (interval && quality) {
    const double r = pc(*interval + tonic.value_or(0.0));
    const double third = pc(r + ((*quality == "minor" || *quality == "diminished") ? 3 : 4));
    const double fifth = pc(r + (*quality == "diminished" ? 6 : (*quality == "augmented" ? 8 : 7)));
    facts = {r, fifth, {r, third, fifth}};
  } else if (!s.pitchClasses.empty()) {
    // Without a usable symbol the order of the voicing matters: after duplicates are dropped, the
    // first class serves as root and the third as fifth, or the second when there are just two.
    // One class alone leaves the fifth unset.
    for (double p : s.pitchClasses) unique_append(facts.pitchClasses, pc(p));
    facts.root = facts.pitchClasses.front();
    if (facts.pitchClasses.size() >= 3)
      facts.fifth = facts.pitchClasses[2];
    else if (facts.pitchClasses.size() == 2)
      facts.fifth = facts.pitchClasses[1];
  } else {
    // An empty result tells the lookup to pass over this state, so an earlier state with chord
    // facts can still answer.
    return std::nullopt;
  }
  return facts;
}

}  // namespace

GospelChordTimes gospel_chord_times(std::span<const output_adapter_pass_values::FamilyChordState> states) {
  return GospelChordTimes(states, [](const output_adapter_pass_values::FamilyChordState& s) { return s.position; });
}

GospelNoteChord gospel_note_chord(const GospelChordTimes& index,
                                  std::span<const output_adapter_pass_values::FamilyChordState> states,
                                  std::optional<double> tonic, double start) {
  if (index.ordered() && !std::isnan(start)) {
    return index
        .find(start + 0.01,
              [&](const output_adapter_pass_values::FamilyChordState& s) { return note_chord_of(s, tonic); })
        .value_or(GospelNoteChord{});
  }
  // A NaN start or time takes every state after it that starts by the time.
  GospelNoteChord out;
  // The scan relies on comparisons with NaN being false, so a NaN start or position does not
  // exclude a state. At equal positions the later state wins, and a state without facts leaves
  // `best` alone.
  double best = -kInf;
  for (const auto& s : states) {
    if (s.position > start + 0.01 || s.position < best) continue;
    auto facts = note_chord_of(s, tonic);
    if (!facts) continue;
    out = std::move(*facts);
    best = s.position;
  }
  return out;
}

GospelNoteChord gospel_note_chord(std::span<const output_adapter_pass_values::FamilyChordState> states,
                                  std::optional<double> tonic, double start) {
  // Builds the index afresh on each call. A loop over many notes should build it once and use the
  // other overload, as the pass below does.
  return gospel_note_chord(gospel_chord_times(states), states, tonic, start);
}

// The steps are far apart on purpose of scale: 9 semitones cost 7.2, 10 cost 260 and 12 cost
// 1213.6. Just one band applies to a given move.
double below_leap_cost(double d) {
  double cost = 0.8 * d;
  if (d >= 10 && d < 12) cost += 220 + 32 * (d - 9);
  if (d >= 12 && d < 24) cost += 1120 + 84 * (d - 11);
  if (d >= 24) cost += 1720 + 86 * (d - 23);
  return cost;
}

void run_output_adapter_gospel_1v_below_transition_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                                std::size_t voice_count,
                                                                const Gospel1vBelowTransitionCleanupArgs& args) {
  // Re-chooses the one voice under the melody as a line when that removes clashes or leaps.
  if (args.melodyNotes.empty() || args.preset != "gospel-voicings" || args.placement != "below") return;
  if (voice_count != 1 || voices.size() != 1 || args.chordStates.empty()) return;
  auto& notes = voices[0].notes;
  const std::size_t n = notes.size();
  const double V = args.voiceCeilingCallback ? args.voiceCeilingCallback(0, "below") : kInf;
  std::vector<double> scale;
  // A missing scale allows any pitch, whereas a scale that is given but empty allows none.
  const bool scaled = args.scalePitchClasses.has_value();
  if (scaled)
    for (double s : *args.scalePitchClasses) scale.push_back(pc(s));
  const auto in_scale = [&](double x) { return !scaled || has(scale, pc(x)); };

  const GospelChordTimes chord_index = gospel_chord_times(args.chordStates);
  std::vector<BelowState> states;
  for (std::size_t t = 0; t < n; ++t) {
    const double c = notes[t].pitch;
    const double s = notes[t].start;
    BelowState st;
    st.melody = tune_lookup::tune_at(args.melodyNotes, t, true, s);
    st.chord = gospel_note_chord(chord_index, args.chordStates, args.tonic, s);
    st.start = s;
    st.entry = c;
    const double m = st.melody;
    const double F0 = args.floor;
    // Middling melody pitches raise the floor but never lower it. With a melody of 50 and a floor
    // of 30 the result is 37; with a melody of 44 it stays 30.
    st.floor = (m > 44 && m <= 52) ? std::max(F0, 37.0) : ((m > 52 && m <= 60) ? std::max(F0, 39.0) : F0);
    // A NaN limit has to be caught here, because it would come through `std::min` and then reject
    // every candidate. The `m - 1` bound keeps candidates under the melody.
    st.ceiling = std::isnan(V) ? m - 1 : std::min(V, m - 1);
    const bool has_p = t > 0;
    const bool has_q = t + 1 < n;
    const double p = has_p ? notes[t - 1].pitch : 0;
    const double q = has_q ? notes[t + 1].pitch : 0;
    const auto& chord = st.chord.pitchClasses;
    // A note that already fits gets itself as sole candidate and so anchors the line around it.
    // The motion tests look back only, so the first note skips them and a leap into the next note
    // is left for that note to deal with.
    const bool keep = c < m && has(chord, pc(c)) && !within8(std::fabs(c - m), {1, 2, 6, 10, 11}) &&
                      (!has_p || (std::fabs(c - p) < 12 &&
                                  std::fabs(m - tune_lookup::tune_at(args.melodyNotes, t - 1, true,
                                                                     notes[t - 1].start)) < 10)) &&
                      in_scale(c);
    if (keep) {
      st.candidates = {c};
      states.push_back(std::move(st));
      continue;
    }
    std::vector<double> raw{c};
    for (double o : kTransitionOffsets) {
      unique_append(raw, c + o);
      if (has_p) unique_append(raw, p + o);
      if (has_q) unique_append(raw, q + o);
    }
    if (has_p) unique_append(raw, p);
    if (has_q) unique_append(raw, q);
    for (double d : {5.0, 17.0, 7.0, 19.0, 9.0, 21.0, 12.0, 24.0, 14.0, 26.0}) unique_append(raw, m - d);
    std::vector<double> anchors = {c, m - 4, m - 5, m - 7, m - 9};
    if (has_p) anchors.push_back(p);
    if (has_q) anchors.push_back(q);
    for (double a : anchors) {
      for (double k : chord) append_seven_octaves(raw, k, a);
      if (st.chord.root) append_seven_octaves(raw, *st.chord.root, a);
      if (st.chord.fifth) append_seven_octaves(raw, *st.chord.fifth, a);
    }
    // Ranks the pool cheaply before the costly search. With melody 60, entry 55 and previous note
    // 55, chord tone 53 scores 2 for motion, 0 for its gap of 7 and 0.42 * 1.6 for the step, about
    // 2.67 before any following note is weighed.
    std::vector<std::pair<double, double>> kept;
    for (double x : raw) {
      if (!(st.floor <= x && x <= st.ceiling) || !in_scale(x)) continue;
      const double g = m - x;
      double score = std::fabs(x - c) + 18 * near_below(g);
      if (has_p) score += 0.42 * below_leap_cost(std::fabs(x - p));
      if (has_q) score += 0.18 * below_leap_cost(std::fabs(q - x));
      if (!has(chord, pc(x))) score += 34;
      if (g <= 8) {
        const double cls = jsmath::js_rem12(std::fabs(g));
        if (cls == 1 || cls == 6 || cls == 11) score += 2400;
        if (cls == 2 || cls == 10) score += 1100;
      }
      if (g < 3) score += 1500;
      kept.push_back({score, x});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (kept.size() > 24) kept.resize(24);
    // The entry pitch goes first even if it failed the range or scale test, so the list is never
    // empty. The node cost below prices such a pitch at infinity.
    st.candidates = {c};
    for (const auto& k : kept) unique_append(st.candidates, k.second);
    states.push_back(std::move(st));
  }
  if (n < 2) return;

  // Lower is better and rewards can make it negative. Melody 60, entry 55 and root 53 on beat 6
  // give 1.9 for motion, -8 as a chord tone and -16 as root on a strong beat: -22.1. The beat test
  // is exact, so a start of 2.01 earns 8, not 16.
  const auto node = [&](std::size_t i, double x) {
    const BelowState& st = states[i];
    const double m = st.melody;
    if (x >= m || x < st.floor || x > st.ceiling || !in_scale(x)) return kInf;
    const double g = m - x;
    double cost = 20 * near_below(g) + 0.95 * std::fabs(x - st.entry);
    if (g < 3) cost += 1700;
    if (g <= 8) {
      const double cls = jsmath::js_rem12(g);
      if (cls == 1 || cls == 6 || cls == 11)
        cost += 2800;
      else if (cls == 2 || cls == 10)
        cost += 1300;
    }
    if (g > 18) cost += 18 * (g - 18);
    cost += has(st.chord.pitchClasses, pc(x)) ? -8 : 42;
    if (st.chord.root && pc(x) == *st.chord.root) {
      const double r = std::fmod(st.start, 4.0);
      cost -= (r == 0 || r == 2) ? 16 : 8;
    } else if (st.chord.fifth && pc(x) == *st.chord.fifth) {
      cost -= 4;
    }
    return cost;
  };
  const auto transition = [&](std::size_t pi, std::size_t i, double a, double b) {
    const double d = std::fabs(b - a);
    double cost = below_leap_cost(d);
    if (d == 12) cost += 320;
    if (d >= 12) {
      // A leap of an octave or more is excused as far as the melody moves plus 7. If the melody
      // moves 2 and the voice 14, the 5 semitones beyond 9 add 90.
      const double w = std::fabs(states[i].melody - states[pi].melody) + 7;
      if (d > w) cost += 18 * (d - w);
    }
    if (d <= 4) cost -= 8;
    return cost;
  };
  std::vector<std::vector<double>> cands;
  std::vector<double> present;
  for (const auto& st : states) {
    cands.push_back(st.candidates);
    present.push_back(st.entry);
  }
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(cands, present, node, transition);
  if (!result.bestPath) return;
  const auto counts = [&](const std::vector<double>& line) {
    Counts k;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const double x = line[i];
      const double m = states[i].melody;
      const double d = std::fabs(x - m);
      if (within8(d, {1, 6, 11})) ++k.severe;
      if (within8(d, {2, 10})) ++k.mild;
      if (x >= m) ++k.crossing;
      if (!in_scale(x)) ++k.out_of_scale;
      if (!has(states[i].chord.pitchClasses, pc(x))) ++k.non_chord;
      if (i > 0) {
        const double step = std::fabs(x - line[i - 1]);
        if (step >= 12) ++k.leap;
        if (step == 12) ++k.octave;
      }
    }
    return k;
  };
  const Counts P = counts(present);
  const Counts N = counts(*result.bestPath);
  // The optimizer's total could trade one fault for another, so no count listed here may rise and
  // at least one below must fall. Exact octaves are left out of this first test: fewer of them
  // count as a gain, more of them do not block the line.
  const bool no_worse = N.severe <= P.severe && N.mild <= P.mild && N.crossing <= P.crossing &&
                        N.non_chord <= P.non_chord && N.out_of_scale <= P.out_of_scale && N.leap <= P.leap;
  const bool better = N.severe < P.severe || N.mild < P.mild || N.crossing < P.crossing ||
                      N.out_of_scale < P.out_of_scale || N.non_chord < P.non_chord || N.leap < P.leap ||
                      N.octave < P.octave;
  if (!no_worse || !better || !adopts_line(result.improvement)) return;
  for (std::size_t i = 0; i < n; ++i) notes[i].pitch = (*result.bestPath)[i];
}

bool adopts_line(double improvement) { return improvement >= 10; }

}  // namespace harmony_core::engine::output_adapter_gospel_1v_below_transition_cleanup
