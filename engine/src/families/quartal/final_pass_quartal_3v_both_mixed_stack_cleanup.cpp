/*
 * Repairs clashing stacks of one voice above and two below the melody, in two rounds. The first
 * takes each note alone: if its stack is flagged, it tries combinations of ranked pitches and
 * writes the cheapest one when the saving is large enough. The second reads the repaired pitches,
 * gathers the cheapest stacks per note and lets the sequence optimizer choose a path that also
 * weighs the moves between notes. Both rounds share the same context, candidate list and stack
 * cost, and the order matters because the second measures motion from what the first left behind.
 */
#include "families/quartal/final_pass_quartal_3v_both_mixed_stack_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "families/quartal/quartal_shared.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup {

bool adopts_sequence(double improvement) { return improvement >= 28; }
// Low melodies need a smaller saving: 22 is enough over melody 50 but not over 60. An infinite
// present cost makes any finite replacement pay.
bool single_change_pays(double current, double best, double melody) {
  return current - best >= (melody <= 52 ? 20 : 24);
}

namespace {

using output_adapter_types::OutputHarmonyVoice;
using namespace quartal_shared;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kVoiceCandidates = 16;
constexpr std::size_t kTriplesKept = 20;

bool in_list(std::span<const double> list, double x) { return contains(list, pc(x)); }

// Key for spotting repeated triples, ignoring fractions of a pitch.
std::array<double, 3> whole(const Triple& t) { return {std::trunc(t.a), std::trunc(t.b), std::trunc(t.c)}; }

double pitch(const Triple& t, std::size_t v) { return v == 0 ? t.a : v == 1 ? t.b : t.c; }

// One note of the second round. Notes can be skipped there, so note_index records which note the
// state belongs to; its place in the list does not tell.
struct MixedStackState {
  MixedStackContext cx;
  std::vector<Triple> candidates;
  std::size_t note_index = 0;
  Triple current;
  // Candidates are passed as indices held in doubles, and NaN selects the present triple.
  const Triple& at(double value) const {
    return std::isnan(value) ? current : candidates[static_cast<std::size_t>(value)];
  }
};

struct Pass {
  const Quartal3vBothFinalMixedStackCleanupArgs& args;
  std::optional<std::vector<double>> scale;

  double ceiling(std::size_t v) const {
    return args.voiceCeilingCallback ? args.voiceCeilingCallback(v, v != 0) : kInf;
  }

  // Gathers what pricing needs for one note. The floors depend on the melody pitch, so a context
  // must not be reused for another note.
  MixedStackContext context(double m, const output_adapter_chord_metadata::ChordInfoAtTimeOrIndex& info) const {
    MixedStackContext cx{m, info.pcs, info.rootPc, info.fifthPc, scale, {0, 0, 0}};
    for (std::size_t v = 0; v < 3; ++v)
      cx.floors[v] = output_adapter_range_semantics::resolve_quartal_adaptive_min_pitch(
          1.0, std::string("both"), 3, static_cast<double>(v), std::nullopt, m, args.harmonyMinPitchBass,
          args.harmonyMinPitchUpper, true);
    return cx;
  }

  // A pitch must lie within floor and ceiling, strictly on its own side of the melody and in the
  // scale if one is given. A NaN ceiling refuses everything.
  bool allowed(const MixedStackContext& cx, std::size_t v, double p) const {
    if (!(cx.floors[v] <= p && p <= ceiling(v))) return false;
    if (v == 0 ? !(p > cx.melody) : !(p < cx.melody)) return false;
    return !scale || contains(*scale, pc(p));
  }

  // Lists up to sixteen pitches for voice v, best first. Steps around the present pitch are joined
  // by chord and scale tones near fixed distances from the melody, then filtered by allowed and
  // ranked by a rough score.
  std::vector<double> candidates(const MixedStackContext& cx, std::size_t v, double p0) const {
    const double m = cx.melody;
    std::vector<double> list{p0};
    for (const double o : {-12.0, -9.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 9.0, 12.0})
      push_unique(list, p0 + o);
    std::vector<double> targets{p0};
    if (v == 0) {
      for (const double t : {3.0, 5.0, 7.0, 10.0}) targets.push_back(m + t);
    } else if (v == 1) {
      for (const double t : {4.0, 5.0, 7.0, 9.0, 12.0}) targets.push_back(m - t);
    } else {
      for (const double t : {7.0, 9.0, 12.0, 14.0, 17.0, 19.0}) targets.push_back(m - t);
    }
    // Puts the pitch class into the target's octave and two on either side: target 55 and class 7
    // give 31, 43, 55, 67 and 79.
    const auto place = [&](double t, double q) {
      const double k = std::floor(t / 12);
      for (double j = -2; j <= 2; ++j) push_unique(list, (k + j) * 12 + pc(q));
    };
    for (const double t : targets) {
      for (const double q : cx.chord_pcs) place(t, q);
      if (scale)
        for (const double q : *scale) place(t, q);
    }
    // The lowest voice gets extra placements of root and fifth, because its score favours them.
    if (v == 2) {
      for (const auto& tone : {cx.root_pc, cx.fifth_pc}) {
        if (!tone) continue;
        for (const double t : {p0, m - 7, m - 9, m - 12, m - 15, m - 19}) place(t, *tone);
      }
    }
    std::vector<std::pair<double, double>> keyed;
    for (const double p : list) {
      if (!allowed(cx, v, p)) continue;
      // Over melody 60 with root class 0, moving the lowest voice from 50 to 48 scores 2 - 18 =
      // -16 if the root is in the chord. Staying on 50 scores 10 if that pitch is outside the
      // chord and not the fifth, so 48 ranks first.
      double score = std::abs(p - p0);
      if (!in_list(cx.chord_pcs, p)) score += 10;
      if (v == 2 && cx.root_pc) {
        if (pc(p) == *cx.root_pc) score -= 18;
        else if (cx.fifth_pc && pc(p) == *cx.fifth_pc) score -= 8;
      }
      // Charges crowding of the melody: the upper voice closer than 3, the middle closer than 4
      // and the lowest closer than 7. A middle voice 2 below the melody pays 11 x 2 = 22.
      if (v == 0) score += 10 * std::max(0.0, m + 3 - p);
      else if (v == 1) score += 11 * std::max(0.0, p - m + 4);
      else score += 6 * std::max(0.0, p - m + 7);
      keyed.emplace_back(score, p);
    }
    // Falls back to the present pitch, even one that is not allowed, so the caller's loops are
    // never empty.
    if (keyed.empty()) return {p0};
    sort_by_key(keyed);
    if (keyed.size() > kVoiceCandidates) keyed.resize(kVoiceCandidates);
    std::vector<double> out;
    for (const auto& e : keyed) out.push_back(e.second);
    return out;
  }
};

// Decides whether a stack needs the first round. It looks at the middle voice against the melody
// and at the two gaps between neighbouring voices; the upper voice's distance to the melody is not
// tested.
bool flagged(const Triple& h, double m) {
  const double d01 = std::abs(h.a - h.b), d1m = std::abs(h.b - m), d12 = std::abs(h.b - h.c);
  const double k1m = interval_class(d1m), k12 = interval_class(d12);
  const bool low = std::min(h.b, h.c) <= 52 && std::max(h.b, h.c) <= 60;
  if (d1m <= 8 && (k1m == 1 || k1m == 2 || k1m == 6 || k1m == 10 || k1m == 11)) return true;
  // Also catches a middle voice that stands on or above the melody, where the difference is zero
  // or negative.
  if (m - h.b < 4) return true;
  if (harsh_within(d01, 8) || harsh_within(d12, 8)) return true;
  if (low && d12 <= 3) return true;
  return low && d12 <= 4 && is_rub_class(k12);
}

// Orders priced triples by cost; costs within 1e-6 of their neighbour in that
// order form one group, ordered by the motion from the present triple.
void order_triples(std::vector<std::pair<double, Triple>>& priced, const Triple& h) {
  sort_by_key(priced);
  const auto motion = [&](const Triple& t) { return std::abs(t.a - h.a) + std::abs(t.b - h.b) + std::abs(t.c - h.c); };
  // Each cost is compared with its neighbour, so a chain of tiny steps forms one group even if its
  // ends differ by more than 1e-6. The stable sort keeps cost order among triples of equal motion.
  std::size_t start = 0;
  while (start < priced.size()) {
    std::size_t end = start + 1;
    while (end < priced.size() && priced[end].first - priced[end - 1].first <= 1e-6) ++end;
    std::stable_sort(priced.begin() + static_cast<std::ptrdiff_t>(start), priced.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](const auto& l, const auto& r) { return key_less(motion(l.second), motion(r.second)); });
    start = end;
  }
}

// What one stack cost weighs against the request's work budget: about as
// long as this many candidate pairs of the voice search (bench/, the quartal
// rows of BM_HeavyShapes).
constexpr std::uint64_t kUnitsPerStack = 80;

}  // namespace

// Prices triple t against the reference r, lower being better and discounts allowed to take it
// below zero. Triples out of order are infinitely dear; broken floors or scale tones get large but
// finite charges, so a present triple with such faults can still be compared with its
// replacements.
double mixed_stack_cost(const Triple& t, const Triple& r, const MixedStackContext& cx) {
  work_count::advance_passes(kUnitsPerStack);
  const double m = cx.melody;
  if (!(t.a > m && m > t.b && t.b > t.c)) return kInf;
  double cost = 0;
  // Each chord tone that no voice sounds costs 120.
  for (const double q : cx.chord_pcs)
    if (pc(t.a) != q && pc(t.b) != q && pc(t.c) != q) cost += 120;
  // The middle voice pays most for moving, at 1.6 per semitone.
  const double motion_w[3] = {1.25, 1.6, 1.25};
  const double outside_chord[3] = {80, 120, 120};
  for (std::size_t v = 0; v < 3; ++v) {
    const double j = pitch(t, v), ref = pitch(r, v);
    const double d = std::abs(j - m), k = interval_class(d);
    cost += motion_w[v] * std::abs(j - ref);
    if (cx.scale && !contains(*cx.scale, pc(j))) cost += 1200;
    if (!in_list(cx.chord_pcs, j)) cost += outside_chord[v];
    if (j < cx.floors[v]) cost += 1000;
    if (v == 0) {
      if (j - m < 3) cost += 1300;
      if (harsh_within(d, 8)) cost += 760;
      if (rub_within(d, 6)) cost += 140;
      if (4 <= j - m && j - m <= 10) cost -= 18;
    } else if (v == 1) {
      // Grows as the voice nears the melody: 3 below costs 900 + 140 = 1040, and 2 below costs 900
      // + 280 = 1180.
      const double under = m - j;
      if (under < 4) cost += 900 + 140 * (4 - under);
      if (d <= 8) {
        if (k == 6) cost += 1050;
        else if (k == 1 || k == 11) cost += 1310;
        else if (k == 2 || k == 10) cost += 260;
      }
      if (m <= 48 && under <= 2) cost += 360;
      if (4 <= under && under <= 9) cost -= 28;
    } else {
      // Clashes between the lowest voice and the melody are charged only when that voice is at 52
      // or lower.
      if (j <= 52) {
        if (harsh_within(d, 8)) cost += 220;
        if (rub_within(d, 6)) cost += 110;
      }
      if (cx.root_pc) {
        if (pc(j) == *cx.root_pc) cost -= 24;
        else if (cx.fifth_pc && pc(j) == *cx.fifth_pc) cost -= 10;
      }
    }
  }
  const double u = t.a - t.b, w = t.b - t.c;
  const double ku = interval_class(u), kw = interval_class(w);
  const bool low = t.c <= 52 && t.b <= 60;
  if (harsh_within(u, 8)) cost += 620;
  if (rub_within(u, 6)) cost += 180;
  if (u >= 6 && (ku == 4 || ku == 5 || ku == 7 || ku == 8)) cost -= 12;
  if (harsh_within(w, 8)) cost += low ? 900 : 520;
  if (rub_within(w, 6)) cost += low ? 280 : 120;
  // The limits stack up for a narrow low pair: a gap of 4 pays 220, a gap of 3 pays 870, a gap of
  // 2 pays 1770 and a gap of 1 pays 3070, before the interval charges above.
  if (low) {
    if (w <= 1) cost += 1300;
    if (w <= 2) cost += 900;
    if (w <= 3) cost += 650;
    if (w <= 4) cost += 220;
    if (w <= 12 && pc(t.b) == pc(t.c)) cost += 180;
    // Rewards an open low pair with a discount that can outweigh small motion costs.
    if (w >= 5 && (kw == 5 || kw == 7)) cost -= 140;
  }
  return cost;
}

// Prices the move from triple p over melody mp to triple t over melody m. It charges each voice's
// step, then the number of leaping voices, then changes in distance to the melody and between the
// voices.
double mixed_stack_transition_cost(const Triple& p, const Triple& t, double mp, double m) {
  const double u = std::abs(m - mp);
  double cost = 0;
  int wide = 0, octaves = 0, steady = 0;
  for (std::size_t v = 0; v < 3; ++v) {
    const double x = std::abs(pitch(t, v) - pitch(p, v));
    // The bands exclude one another: a step of 8 costs 32, a step of 10 costs 252 and a step of 13
    // costs 670.
    if (x >= 12) cost += (x - 12) * 150 + 520;
    else if (x >= 9) cost += (x - 8) * 56 + 140;
    else if (x >= 7) cost += (x - 6) * 16;
    if (x == 12) cost += 310;
    if (x >= 12 && u <= 5) cost += 160;
    // A voice may move 7 semitones plus the melody's own step before this excess is charged. An
    // exact octave over a still melody totals 520 + 310 + 160 + 80 = 1070, and the counts below
    // add 90 + 90 if it is the only such voice.
    if (x > 7 + u) cost += 16 * (x - (7 + u));
    wide += x >= 12;
    octaves += x == 12;
    if (x <= 2) cost -= 6;
    // Steps up to 3 count as steady, though the discount above ends at 2.
    steady += x <= 3;
  }
  if (wide == 1) cost += 90;
  if (wide == 2) cost += 300;
  if (wide == 3) cost += 520;
  if (octaves == 1) cost += 90;
  if (octaves >= 2) cost += 260;
  // Compares each voice's distance to the melody before and after, so a voice that moves along
  // with the melody pays nothing here.
  const double x0 = std::abs((t.a - m) - (p.a - mp));
  const double x1 = std::abs((m - t.b) - (mp - p.b));
  const double x2 = std::abs((m - t.c) - (mp - p.c));
  if (x0 >= 8) cost += (x0 - 7) * 10 + 80;
  if (x1 >= 8) cost += (x1 - 7) * 10 + 70;
  if (x2 >= 8) cost += (x2 - 7) * 8 + 60;
  if (x0 >= 8 && x1 >= 8) cost += 80;
  if (x1 >= 8 && x2 >= 8) cost += 70;
  if (std::abs((t.a - t.b) - (p.a - p.b)) >= 10) cost += 70;
  if (std::abs((t.b - t.c) - (p.b - p.c)) >= 8) cost += 60;
  if (steady == 3) cost -= 10;
  return cost;
}

// Repairs flagged stacks one above and two below the melody, then re-voices
// the whole line of stacks when that saves enough.
void apply_quartal_3v_both_final_mixed_stack_cleanup(std::vector<OutputHarmonyVoice>& voices, std::size_t,
                                                     const Quartal3vBothFinalMixedStackCleanupArgs& args) {
  // Needs exactly three voices, a melody and chords; otherwise nothing is changed.
  if (voices.size() != 3 || args.melodyNotes.empty() || args.chordStates.empty()) return;
  const Pass pass{args, scale_classes(args.scalePitchClasses)};
  const std::vector<output_adapter_chord_metadata::MetaChordState> states(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(states);
  const double tonic = args.tonic.value_or(0);
  const std::size_t n = std::min({voices[0].notes.size(), voices[1].notes.size(), voices[2].notes.size()});
  // Reads the live pitches, which is how the second round sees the repairs of the first.
  const auto triple_at = [&](std::size_t i) {
    return Triple{voices[0].notes[i].pitch, voices[1].notes[i].pitch, voices[2].notes[i].pitch};
  };
  const auto write = [&](std::size_t i, const Triple& t) {
    voices[0].notes[i].pitch = t.a;
    voices[1].notes[i].pitch = t.b;
    voices[2].notes[i].pitch = t.c;
  };
  const auto context_at = [&](std::size_t i) {
    const double t = voices[0].notes[i].start;
    const double m = melody_pitch_at(args.melodyNotes, i, t);
    return pass.context(m, output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, 0, t, tonic));
  };

  for (std::size_t i = 0; i < n; ++i) {
    // A spent work budget ends the search (the request is refused).
    if (!work_count::within_budget(0)) return;
    const MixedStackContext cx = context_at(i);
    // Without chord tones there is nothing to judge the stack by, so the note keeps its pitches.
    if (cx.chord_pcs.empty()) continue;
    const Triple h = triple_at(i);
    const double m = cx.melody;
    if (!flagged(h, m)) continue;
    std::array<std::vector<double>, 3> lists;
    for (std::size_t v = 0; v < 3; ++v) lists[v] = pass.candidates(cx, v, pitch(h, v));
    Triple best = h;
    // Measured against itself, the present triple has no motion cost, so every replacement must
    // earn back its own movement.
    const double current_cost = mixed_stack_cost(h, h, cx);
    double best_cost = current_cost;
    for (const double a : lists[0])
      for (const double b : lists[1]) {
        // Skips hopeless pairs before the innermost loop. The upper voice's side is left to the
        // cost function, which returns infinity when it is not above the melody.
        if (!(b < m)) continue;
        for (const double c : lists[2]) {
          if (!(c < m && c < b)) continue;
          const double cost = mixed_stack_cost({a, b, c}, h, cx);
          if (best_cost > cost + 1e-6) {
            best = {a, b, c};
            best_cost = cost;
          }
        }
      }
    // Written at once, so the repair stands even if the second round ends early or adopts no path.
    if (best != h && single_change_pays(current_cost, best_cost, m)) write(i, best);
  }

  std::vector<MixedStackState> kept;
  for (std::size_t i = 0; i < n; ++i) {
    // A spent work budget ends the search (the request is refused).
    if (!work_count::within_budget(0)) return;
    const MixedStackContext cx = context_at(i);
    if (cx.chord_pcs.empty()) continue;
    const Triple h = triple_at(i);
    const double m = cx.melody;
    std::array<std::vector<double>, 3> lists;
    for (std::size_t v = 0; v < 3; ++v) {
      lists[v] = pass.candidates(cx, v, pitch(h, v));
      if (!kept.empty()) {
        // Taken from the last note that was kept, which is not always the note directly before.
        // Pitches near it give the optimizer smooth continuations.
        const double p = pitch(kept.back().current, v);
        push_unique(lists[v], p);
        for (const double o : {-12.0, -10.0, -9.0, -8.0, -7.0, -5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0,
                               7.0, 8.0, 9.0, 10.0, 12.0})
          push_unique(lists[v], p + o);
      }
      // The pitches just added have not been checked yet, so the list is filtered again. There is
      // no new cut to sixteen, so a list can grow to 16 + 21 = 37 pitches.
      std::vector<double> ok;
      for (const double p : lists[v])
        if (pass.allowed(cx, v, p)) ok.push_back(p);
      lists[v] = ok.empty() ? std::vector<double>{pitch(h, v)} : ok;
    }
    std::vector<std::pair<double, Triple>> priced;
    std::set<std::array<double, 3>> seen;
    const auto score = [&](const Triple& t) {
      if (!seen.insert(whole(t)).second) return;
      const double cost = mixed_stack_cost(t, h, cx);
      if (std::isfinite(cost)) priced.emplace_back(cost, t);
    };
    // Goes first so that the present triple, not a near twin with the same whole pitches, takes
    // its place in the seen set.
    score(h);
    for (const double a : lists[0]) {
      if (!(a > m)) continue;
      for (const double b : lists[1]) {
        if (!(b < m && b < a)) continue;
        for (const double c : lists[2])
          if (c < b && c < m) score({a, b, c});
      }
    }
    order_triples(priced, h);
    // The present triple can be cut here too, but MixedStackState::at still returns it for NaN.
    if (priced.size() > kTriplesKept) priced.resize(kTriplesKept);
    // A note with no valid triple is left out, and the kept notes on either side of it are then
    // treated as neighbours when moves are priced.
    if (priced.empty()) continue;
    MixedStackState st{cx, {}, i, h};
    for (const auto& e : priced) st.candidates.push_back(e.second);
    kept.push_back(std::move(st));
  }
  // A path needs at least two notes; the repairs of the first round remain.
  if (kept.size() < 2) return;

  std::vector<std::vector<double>> candidates;
  for (const auto& s : kept) {
    std::vector<double> idx;
    for (std::size_t k = 0; k < s.candidates.size(); ++k) idx.push_back(static_cast<double>(k));
    candidates.push_back(std::move(idx));
  }
  const std::vector<double> current(kept.size(), std::numeric_limits<double>::quiet_NaN());
  // Motion is charged from each note's present triple, so a path that strays from the line pays
  // for it at every note.
  const auto node = [&](std::size_t s, double x) { return mixed_stack_cost(kept[s].at(x), kept[s].current, kept[s].cx); };
  const auto move = [&](std::size_t ps, std::size_t s, double px, double x) {
    return mixed_stack_transition_cost(kept[ps].at(px), kept[s].at(x), kept[ps].cx.melody, kept[s].cx.melody);
  };
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(candidates, current, node, move);
  if (!result.bestPath || !adopts_sequence(result.improvement)) return;
  // Goes through note_index because skipped notes make the positions in kept differ from the note
  // positions.
  for (std::size_t s = 0; s < kept.size(); ++s) write(kept[s].note_index, kept[s].at((*result.bestPath)[s]));
}

}  // namespace harmony_core::engine::final_pass_quartal_3v_both_mixed_stack_cleanup
