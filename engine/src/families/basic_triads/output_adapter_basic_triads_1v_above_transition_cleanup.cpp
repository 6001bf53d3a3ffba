/*
 * Chooses the pitches of a single harmony voice above the melody as one line, not note by note. It
 * collects the melody pitch, chord and candidates for each note, and a sequence optimiser then
 * weighs a node cost per pitch against a transition cost per step. The resulting path is taken
 * only if it gains enough, and two local sweeps afterwards remove octave leaps over a high melody.
 * All of this works on a copy of the line, and the notes are written at the very end, so every
 * earlier return leaves them unchanged.
 */
#include "families/basic_triads/output_adapter_basic_triads_1v_above_transition_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "adapter/chord_metadata.hpp"
#include "adapter/final_pass_sequence_optimizer.hpp"
#include "families/full_chords/output_adapter_full_chords_sophistication.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "families/basic_triads/output_adapter_basic_triads_chord_lookup.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/latest_begun.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_1v_above_transition_cleanup {

namespace {

using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::nearest_distance;
using pitch_arithmetic::pitch_class;
using Chord = std::optional<std::vector<double>>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// What each candidate pitch weighs against the request's work budget: its
// listing and node cost, about 380 ns on leaping and stepwise lines alike
// (25,000 to 100,000 notes), over the time of a unit.
constexpr std::uint64_t kCandidateUnits = 45;
// Steps tried from both the note's present pitch and the previous note.
constexpr double kMoves[] = {-24, -19, -16, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                             1,   2,   3,   4,   5,   7,   8,   9,   10, 12, 14, 16, 19, 24};
// Preferred distances from the melody. The octave is missing above, where 12 or more is charged
// extra, while below the melody only wide gaps are preferred.
constexpr double kAboveGaps[] = {3, 4, 5, 7, 8, 9};
constexpr double kBelowGaps[] = {7, 8, 9, 12};

// Folds a distance into one octave regardless of direction, so 14 and -2 both give 2.
double cls(double d) { return jsmath::js_rem12(std::fabs(d)); }
bool harsh3(double c) { return c == 1 || c == 6 || c == 11; }
bool mild(double c) { return c == 2 || c == 10; }
bool rough(double c) { return harsh3(c) || mild(c); }
// "Harsh" for a distance: within 8 and a semitone, whole tone or tritone class.
bool harsh_distance(double d) { return std::fabs(d) <= 8 && rough(cls(d)); }

}  // namespace

// The price of a leap of L semitones, rising in jumps at 10, 12 and 24: a leap of 7 costs 5.95, of
// 10 costs 8.5 + 170 + 20 = 198.5 and of 12 costs 10.2 + 1020 + 66 = 1096.2.
double above_leap_cost(double L) {
  double c = 0.85 * L;
  if (L >= 24) {
    c += 1700 + (L - 23) * 78;
  } else if (L >= 12) {
    c += 1020 + (L - 11) * 66;
  } else if (L >= 10) {
    c += 170 + (L - 9) * 20;
  }
  return c;
}

// The price of going from a over melody mi to b over melody mj. An exact octave is dearer than
// slightly larger leaps: over a still melody 12 costs 1096.2 + 1800 + 220 + 120 = 3236.2, while 13
// costs 1163.05 + 220 + 144 = 1527.05. Each term must stay at 0 or more, because the optimiser is
// given 0 as the floor of all transitions.
double above_transition_cost(double a, double mi, double b, double mj) {
  const double L = std::fabs(b - a);
  const double M = std::fabs(mj - mi);
  double c = above_leap_cost(L);
  if (L == 12) {
    c += 1800;
    if (M >= 10) c += 420;
  }
  if (L >= 14) c += (L - 13) * 36;
  if (L >= 12 && M <= 8) c += 220;
  // A leap may exceed the melody's own motion by 7 semitones before the excess is charged.
  if (L > M + 7) c += (L - M - 7) * 24;
  // Charged when the line changes sides of the melody; a unison counts as being below.
  if ((b <= mj) != (a <= mi)) c += 380;
  return c;
}

namespace {

bool has_classes(const Chord& c) { return c && !c->empty(); }

// What the costs need to know about one note: its chord, the melody pitch m, its reference pitch
// p, and whether it may go under the melody.
struct Position {
  Chord chord;
  double m = 0;
  double p = 0;
  bool allowBelow = false;
};

// Limits that stay fixed for the whole run. It is filled by position in the pass, so the order of
// the fields matters.
struct Pass {
  const BasicTriads1vAboveTransitionCleanupArgs& args;
  std::vector<double> scale;
  double maxAbove = 0;
  double F = 0;
  double S = 0;

  // An empty scale admits every pitch.
  bool in_scale(double x) const { return scale.empty() || contains(scale, pitch_class(x)); }
  // The outermost ceiling, S + 14, raised for a melody from 95 up to 9 above it but not past 108.
  // With S = 84 it is 98, and over melody 96 it is 105.
  double C(double m) const {
    const double base = S + 14;
    return m >= 95 ? std::max(base, std::min(m + 9, 108.0)) : base;
  }
  // The working ceiling of a position whose present pitch is p.
  double Cc(const Chord& chord, bool allow_below, double p, double m) const {
    // A note that already sits well keeps the normal ceiling; the wider one is for notes that need
    // a way out. A smooth distance of 7 gives maxAbove, whereas a distance of 4 outside a known
    // chord gives C(m).
    const double d0 = p - m;
    if (!allow_below && d0 > 0 && !harsh_distance(d0) &&
        (d0 > 5 || !has_classes(chord) || contains(*chord, pitch_class(p))))
      return maxAbove;
    return C(m);
  }
};

// The chord states by time, indexed once for the pass's lookups.
using ChordStates = latest_begun::LatestBegunIndex<output_adapter_pass_values::FamilyChordState>;

Chord above_chord_pitch_classes_at(const Pass& pass, const ChordStates& states, double t) {
  // A state may begin up to 0.01 after t and still count.
  return states.find(t + 0.01, [&](const output_adapter_pass_values::FamilyChordState& s) -> Chord {
    const auto interval = chord_metadata::chord_root_interval(s.chord);
    const auto quality = chord_metadata::chord_quality(s.chord);
    // The chord symbol is preferred, and the state's own class list serves when the root or
    // quality cannot be read from it. The triad's order matters, since the node cost reads the
    // first class as root and the third as fifth.
    if (interval && quality) {
      return output_adapter_basic_triads_chord_lookup::triad_from(pitch_class(*interval + pass.args.tonic.value_or(0)),
                                                                  *quality)
          .pcs;
    }
    if (s.pitchClasses.empty()) return std::nullopt;
    std::vector<double> d;
    for (const double x : s.pitchClasses) add_unique(d, pitch_class(x));
    return d;
  });
}

// Decides whether a note may go under the melody, by walking up in semitones from the melody to
// the outer ceiling and looking for smooth scale pitches at least 3 above.
bool allow_below_at(const Pass& pass, double m, std::optional<double> prev) {
  bool any = false;
  bool near_prev = false;
  for (double k = 1; m + k <= pass.C(m); ++k) {
    const double c = m + k;
    if (k < 3 || rough(cls(k)) || !pass.in_scale(c)) continue;
    any = true;
    if (prev && std::fabs(c - *prev) < 12) near_prev = true;
  }
  // No usable pitch above leaves below as the only way.
  if (!any) return true;
  // Near the ceiling, with the previous note an octave or more from the melody, going below is
  // also allowed if every usable pitch above would need a leap of an octave or more.
  if (prev && m >= pass.maxAbove - 6 && std::fabs(*prev - m) >= 12) return !near_prev;
  return false;
}

// A quick estimate used just to decide which candidates survive the cut; the optimiser works with
// the node cost instead. With no previous note, a chord tone 4 above the melody at its present
// pitch ranks 0, and one 2 above, two semitones from that pitch, ranks 10 + 2 + 7200 + 3400 + 4200
// = 14812.
double above_candidate_rank(const Pass& pass, const Chord& chord, double c, double p, double m,
                            std::optional<double> prev) {
  const double d = std::fabs(c - m);
  const bool above = c > m;
  double key = above ? 10 * nearest_distance(d, kAboveGaps) : 18 * nearest_distance(d, kBelowGaps);
  key += std::fabs(c - p);
  if (prev) key += 0.45 * above_leap_cost(std::fabs(c - *prev));
  if (has_classes(chord) && !contains(*chord, pitch_class(c))) key += above ? 40 : 28;
  if (above && d <= 2) key += 7200;
  if (!above) key += 980;
  if (d <= 8) {
    const double k = cls(d);
    if (harsh3(k)) key += above ? 3200 : 2100;
    // Overlaps with the test before it: classes 1 and 11 pay both charges, 6 only the first, 2 and
    // 10 only this one.
    if (k == 1 || k == 2 || k == 10 || k == 11) key += above ? 3400 : 2400;
  }
  if (above && d < 3) key += 4200;
  if (above && d >= 12) key += (d - 11) * 120 + 520;
  if (c > pass.maxAbove) key += 3 * (c - pass.maxAbove) + 6;
  return key;
}

// Caps the list per note, and with it the number of pairs between neighbouring notes that can be
// weighed.
constexpr std::size_t kCandidatesKept = 24;

// The candidates in the order added, each once, then those the position
// admits, and of these (when two or more) the 24 of lowest rank, stably.
std::vector<double> above_candidate_pitches(const Pass& pass, const Chord& chord, bool allow_below, double p, double m,
                                            std::optional<double> prev) {
  pitch_arithmetic::UniqueList list;
  list.add(p);
  for (const double d : kMoves) {
    list.add(p + d);
    if (prev) list.add(*prev + d);
  }
  if (prev) list.add(*prev);
  for (const double k : kAboveGaps) {
    list.add(m + k);
    if (allow_below) list.add(m - k);
  }
  if (has_classes(chord)) {
    // The third slot is read only when there is a previous note; otherwise the span stops at two.
    double anchors[] = {p, m, 0};
    if (prev) anchors[2] = *prev;
    list.add_octave_grid(std::span<const double>(anchors, prev ? 3 : 2), *chord, 3, 3);
  }
  const double cc = pass.Cc(chord, allow_below, p, m);
  std::vector<double> kept;
  for (const double c : list.items()) {
    // Where going below is allowed, the pitch must still be less than an octave under the melody.
    if (pass.F <= c && c <= cc && pass.in_scale(c) && (allow_below ? c > m - 12 : c > m)) kept.push_back(c);
  }
  if (kept.size() >= 2) {
    // A NaN rank sorts after every other; equal ranks keep their order. Each
    // candidate goes after those ranked at or below it among the lowest so
    // far, as a stable sort cut to the first 24 would leave it.
    const auto before = [](double x, double y) { return !std::isnan(x) && (std::isnan(y) || x < y); };
    std::array<std::pair<double, double>, kCandidatesKept> lowest;
    std::size_t count = 0;
    for (const double c : kept) {
      const double rank = above_candidate_rank(pass, chord, c, p, m, prev);
      // A full list drops a newcomer that does not beat its last entry, so an equal rank loses to
      // the earlier candidate.
      if (count == kCandidatesKept && !before(rank, lowest[count - 1].first)) continue;
      // A full list gives up its last place; otherwise the list grows by one. The loop then shifts
      // worse entries back: a new 5 among 3, 5, 7 goes behind the existing 5.
      std::size_t at = count < kCandidatesKept ? count++ : count - 1;
      for (; at > 0 && before(rank, lowest[at - 1].first); --at) lowest[at] = lowest[at - 1];
      lowest[at] = {rank, c};
    }
    kept.clear();
    for (std::size_t k = 0; k < count; ++k) kept.push_back(lowest[k].second);
  }
  // Keeps the list from being empty by taking 4 above or 8 below the melody, held under the
  // ceiling and then raised to F if lower, so F has the last word. Melody 90 under a ceiling of 92
  // gives 92 unless F is higher.
  if (kept.empty()) kept.push_back(std::max(std::min(allow_below ? m - 8 : m + 4, cc), pass.F));
  return kept;
}

// The price of pitch c at one note regardless of its neighbours, infinite where c is not admitted.
// An unmoved chord tone 7 above the melody costs -18 before the sophistication score.
double above_node_cost(const Pass& pass, double c, const Position& s) {
  const double m = s.m;
  const double d = std::fabs(c - m);
  const bool above = c > m;
  // Within 2 above the melody is forbidden outright, except where going below is allowed; there it
  // is merely very dear, 7200 + 20 + 4600 + 3800 = 15620 for a distance of 2 before the motion and
  // chord terms.
  if ((!above && !s.allowBelow) || c > pass.Cc(s.chord, s.allowBelow, s.p, m) || c < pass.F ||
      (s.allowBelow && c <= m - 12) || !pass.in_scale(c) || (above && d <= 2 && !s.allowBelow))
    return kInf;
  double E = 0.95 * std::fabs(c - s.p);
  if (above) {
    if (d <= 2) E += 7200;
    E += 20 * nearest_distance(d, kAboveGaps);
    if (d < 3) E += 4600;
    if (d <= 8) {
      if (harsh3(cls(d))) {
        E += 3600;
      } else if (mild(cls(d))) {
        E += 3800;
      }
    }
    // Wide spacing is charged here and again past the octave further down: a distance of 14 pays 3
    // * 140 + 640 = 1060, then another 160.
    if (d >= 12) E += (d - 11) * 140 + 640;
  } else {
    // The flat 1200 makes a place under the melody a last resort against a good one above.
    E += 32 * nearest_distance(d, kBelowGaps) + 1200;
    if (d <= 8) {
      if (harsh3(cls(d))) {
        E += 2300;
      } else if (mild(cls(d))) {
        E += 2600;
      }
    }
  }
  if (d > 12) E += (d - 12) * 80;
  // Passing the normal ceiling is only a mild charge, 4 per semitone plus 8, where the working
  // ceiling permits it at all.
  if (c > pass.maxAbove) E += (c - pass.maxAbove) * 4 + 8;
  std::span<const double> pcs;
  if (has_classes(s.chord)) {
    pcs = *s.chord;
    E += contains(pcs, pitch_class(c)) ? -18 : 46;
  }
  output_adapter_full_chords_sophistication::SingleVoiceSophisticationArgs soph;
  if (!pcs.empty()) soph.root_pc = pcs[0];
  if (pcs.size() >= 3) soph.fifth_pc = pcs[2];
  soph.chord_pcs = pcs;
  soph.candidate_pitch = c;
  soph.reference_pitch = s.p;
  soph.melody_pitch = m;
  return E + output_adapter_full_chords_sophistication::score_full_chords_single_voice_sophistication(soph);
}

std::size_t octave_leaps(const std::vector<double>& line) {
  std::size_t k = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    // Exactly 12 semitones counts; a leap of 11 or 13 does not.
    if (std::fabs(line[i] - line[i - 1]) == 12) ++k;
  }
  return k;
}

// Local cost of pitch x at position i between its neighbours, both sides judged against the melody m.
double local_cost(const Pass& pass, const Position& s, double x, const std::vector<double>& q, std::size_t i) {
  // The same melody pitch is used at both ends of each step, so the charge for leaps beyond the
  // melody's motion treats the melody as still.
  double c = above_node_cost(pass, x, s);
  if (i > 0) c += above_transition_cost(q[i - 1], s.m, x, s.m);
  if (i + 1 < q.size()) c += above_transition_cost(x, s.m, q[i + 1], s.m);
  return c;
}

std::size_t leaps_at(const std::vector<double>& q, std::size_t i, double x) {
  std::size_t k = 0;
  if (i > 0 && std::fabs(x - q[i - 1]) == 12) ++k;
  if (i + 1 < q.size() && std::fabs(q[i + 1] - x) == 12) ++k;
  return k;
}

// Picks the candidate with fewer octave leaps, then the lower local cost; writes it when it beats cur.
void choose(const Pass& pass, const Position& s, std::vector<double>& q, std::size_t i,
            const std::vector<double>& candidates) {
  // The present pitch is the one to beat, so an empty candidate list changes nothing.
  const double cur = q[i];
  const std::size_t cur_leaps = leaps_at(q, i, cur);
  const double cur_cost = local_cost(pass, s, cur, q, i);
  double best = cur;
  std::size_t best_leaps = cur_leaps;
  double best_cost = cur_cost;
  for (const double c : candidates) {
    const std::size_t leaps = leaps_at(q, i, c);
    const double cost = local_cost(pass, s, c, q, i);
    // The number of octave leaps outranks cost: a dearer pitch with fewer leaps still wins.
    if (leaps < best_leaps || (leaps == best_leaps && cost < best_cost - 1e-6)) {
      best = c;
      best_leaps = leaps;
      best_cost = cost;
    }
  }
  if (best != cur && (best_leaps < cur_leaps || best_cost < cur_cost - 1e-6)) q[i] = best;
}

}  // namespace

// A gain of 10 is enough only if the new path also has fewer octave leaps; from 14 up the gain
// alone decides.
bool transition_path_accepts(double improvement, bool fewer_octave_leaps) {
  return improvement >= 14 || (improvement >= 8 && fewer_octave_leaps);
}

// Re-chooses the single line above the melody by the sequence optimizer, then smooths octave leaps under high melodies.
void run_output_adapter_basic_triads_1v_above_transition_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads1vAboveTransitionCleanupArgs& args) {
  if (args.preset != "basic-triads" || args.placement != "above" || voice_count != 1 || voices.size() != 1) return;
  // With fewer than two notes there is no transition to improve.
  if (args.melodyNotes.empty() || voices[0].notes.size() < 2) return;
  auto& notes = voices[0].notes;
  const std::size_t n = notes.size();
  Pass pass{args, {}, args.voiceCeilingCallback(0, "above"), args.harmonyMinPitchUpper,
            args.harmonyMaxAboveStrictParallel};
  if (args.scalePitchClasses) {
    for (const double x : *args.scalePitchClasses) add_unique(pass.scale, pitch_class(x));
  }
  const bool aligned = output_adapter_note_lookup::index_aligned(notes, args.melodyNotes);
  const ChordStates chords(args.chordStates, [](const output_adapter_pass_values::FamilyChordState& s) { return s.position; });

  std::vector<Position> states(n);
  std::vector<std::vector<double>> candidates(n);
  std::vector<double> present(n);
  std::size_t weighed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = args.noteStart(notes[i]);
    Position& s = states[i];
    s.p = notes[i].pitch;
    s.m = output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, aligned, i, t);
    s.chord = above_chord_pitch_classes_at(pass, chords, t);
    // Taken from the untouched notes, so every candidate list is built around the original line
    // and not around the optimiser's choices.
    const std::optional<double> prev = i > 0 ? std::optional<double>(notes[i - 1].pitch) : std::nullopt;
    s.allowBelow = allow_below_at(pass, s.m, prev);
    // The present pitch goes first and survives the cut to 24, so staying put is always on offer
    // and a list holds at most 25.
    candidates[i].push_back(s.p);
    for (const double c : above_candidate_pitches(pass, s.chord, s.allowBelow, s.p, s.m, prev)) {
      if (c != s.p) candidates[i].push_back(c);
    }
    present[i] = s.p;
    weighed += candidates[i].size();
  }
  // Each candidate counts against the request's work budget before the
  // search weighs it; past the budget the pass is left out.
  if (!work_count::charge(weighed, kCandidateUnits)) return;
  // Every transition cost is a sum of terms of 0 or more.
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence_with_floor(
      candidates, present, [&](std::size_t i, double c) { return above_node_cost(pass, c, states[i]); },
      [&](std::size_t i, std::size_t j, double a, double b) {
        return above_transition_cost(a, states[i].m, b, states[j].m);
      },
      0.0);
  // Without a path that gains enough, the sweeps below start from the present line.
  std::vector<double> q = present;
  if (result.bestPath) {
    const bool fewer = octave_leaps(*result.bestPath) < octave_leaps(present);
    if (transition_path_accepts(result.improvement, fewer)) q = *result.bestPath;
  }

  // Octave smoothing under a high melody.
  for (std::size_t i = 0; i < n; ++i) {
    // Works on a copy, because the reference pitch and the permission to go below are overridden
    // here while the next sweep reads the stored states again.
    Position s = states[i];
    if (!(s.m >= 88)) continue;
    const double cur = q[i];
    if (!((i > 0 && std::fabs(cur - q[i - 1]) == 12) || (i + 1 < n && std::fabs(q[i + 1] - cur) == 12))) continue;
    s.p = cur;
    s.allowBelow = false;
    // Read from the working line, so it includes what this sweep has already changed.
    const std::optional<double> prev = i > 0 ? std::optional<double>(q[i - 1]) : std::nullopt;
    std::vector<double> kept;
    for (const double c : above_candidate_pitches(pass, s.chord, false, cur, s.m, prev)) {
      if (!(c > s.m) || c == cur) continue;
      // Every pitch kept is less than an octave from both neighbours and so makes no octave leap.
      // As the present one makes at least one, a note with any kept candidate does move, to the
      // cheapest of them.
      if (i > 0 && !(std::fabs(c - q[i - 1]) < 12)) continue;
      if (i + 1 < n && !(std::fabs(q[i + 1] - c) < 12)) continue;
      kept.push_back(c);
    }
    choose(pass, s, q, i, kept);
  }

  // Octave spikes: an interior note an octave from both neighbours over a high melody.
  if (n >= 3) {
    for (std::size_t i = 1; i + 1 < n; ++i) {
      Position s = states[i];
      const double cur = q[i];
      const double prev = q[i - 1];
      const double next = q[i + 1];
      // Catches peaks and dips the previous sweep could not resolve.
      if (!(s.m >= 88 && cur > s.m && std::fabs(cur - prev) == 12 && std::fabs(next - cur) == 12)) continue;
      s.p = cur;
      s.allowBelow = false;
      std::vector<double> kept;
      for (const double c : {cur - 1, cur - 2, cur - 3, cur + 1, s.m + 3, s.m + 4, s.m + 5, s.m + 7, s.m + 8, s.m + 9}) {
        // Measured against the outer ceiling C, not the working one, so this short list can reach
        // pitches the previous sweep excluded. With both neighbours at 91 and the note at 103, 102
        // is 11 away from each and qualifies; with neighbours 24 apart nothing does, and the note
        // stays.
        if (c > s.m && c <= pass.C(s.m) && pass.in_scale(c) && std::fabs(c - prev) < 12 && std::fabs(next - c) < 12)
          kept.push_back(c);
      }
      choose(pass, s, q, i, kept);
    }
  }
  // The one place where the voice is written.
  for (std::size_t i = 0; i < n; ++i) notes[i].pitch = q[i];
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_1v_above_transition_cleanup
