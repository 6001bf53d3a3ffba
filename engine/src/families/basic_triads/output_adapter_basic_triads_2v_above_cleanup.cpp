/*
 * Rewrites the pitches of two harmony voices above a melody so that they form well-spaced
 * chord-tone pairs. The run function fills a Pass with limits and the melody pairing, then sends
 * it through a fixed chain of steps that edit the voices in place, so later steps judge what
 * earlier ones left. A step typically detects a fault at a position, builds candidate pitches
 * around the voices and the melody, filters and ranks them by cost or by an ordered key, and
 * writes the winner. The first step instead optimizes the whole sequence at once. Positions pair
 * the notes of both voices by index.
 */
#include "families/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/output_adapter_range_semantics.hpp"
#include "adapter/output_adapter_ranking.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "analysis/chordal_melody_blockers.hpp"
#include "harmony_core/jsmath.hpp"
#include "request/work_count.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup {

namespace {

namespace costs = output_adapter_basic_triads_2v_above_costs;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using Pair = std::pair<double, double>;
using output_adapter_basic_triads_chord_lookup::from_pitches;
using output_adapter_basic_triads_chord_lookup::triad_from;

// Start value for minimum searches. Pair costs that are not finite mean the pair cannot be chosen.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Preferred distances from the melody in semitones. The tables are static because the returned
// span must outlive the call. With a high melody both voices share one table.
std::span<const double> gap_table(PairVoice voice, bool high) {
  static constexpr double kLower[] = {3, 4, 5, 7, 8, 9};
  static constexpr double kUpper[] = {7, 9, 12, 15};
  static constexpr double kHigh[] = {4, 5, 7, 9, 12};
  if (high) return kHigh;
  return voice == PairVoice::Lower ? std::span<const double>(kLower) : std::span<const double>(kUpper);
}

// Distance to the nearest preferred gap: 13 semitones for the upper voice under a normal melody
// gives 1, from the gap 12.
double gap_error(double distance, PairVoice voice, bool high) {
  double best = kInf;
  for (const double g : gap_table(voice, high)) best = std::min(best, std::fabs(distance - g));
  return best;
}

// The larger of the two limits. NaN is handled by hand because std::max(5, NaN) would return 5 and
// hide it, while the swapped order would return NaN.
double ceiling_of(const BasicTriads2vAboveCleanupArgs& args) {
  const double a = args.maxPitch;
  const double b = args.rangeContext.harmonyMaxAbove;
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

// One pass call: the limits and the melody pairing.
struct Pass {
  // The run function initializes this struct by position, so the field order must match the
  // initializer there.
  const BasicTriads2vAboveCleanupArgs& args;
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices;
  costs::PairLimits limits;
  // The shorter of the two note counts, so index i is valid in both voices; surplus notes of the
  // longer voice stay as they are.
  std::size_t n = 0;
  bool aligned = false;
  // The chord states stay as they are through the pass.
  output_adapter_basic_triads_chord_lookup::ChordTonesAt states{args.chordStates};

  // The first voice's start stands for the position; the second voice's start is not consulted.
  double time(std::size_t i) const { return voices[0].notes[i].start; }
  double melody(std::size_t i) const {
    return output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, aligned, i, time(i));
  }
  // These accessors return references into the output voices, so an assignment is visible at once
  // to the following positions and steps.
  double& lower(std::size_t i) { return voices[0].notes[i].pitch; }
  double& upper(std::size_t i) { return voices[1].notes[i].pitch; }
  // With ceiling 84 a melody of 76 is high and 75 is not. High melodies leave little room above,
  // so several steps then allow pitches below the melody.
  bool high(double m) const { return m > limits.ceiling - 9; }
  // The per-position chord lists are read at the melody position that sounds with note i.
  PositionChordTones chord(std::size_t i) const {
    const double t = time(i);
    return chord_tones_at(args, output_adapter_note_lookup::melody_partner_index(args.melodyNotes, aligned, i, t), t,
                          &states);
  }
};

// Re-chooses the whole sequence of pairs when the voices leap an octave or stand wide over a low melody.
void sequence_step(Pass& pass) {
  std::vector<costs::SeqState> states;
  std::vector<std::size_t> positions;
  // Holds the pitches as they came in, not the chosen ones, since this step writes nothing until
  // the whole path is known. Positions without a chord are passed over and do not reset it.
  std::optional<Pair> previous;
  for (std::size_t i = 0; i < pass.n; ++i) {
    const PositionChordTones chord = pass.chord(i);
    if (chord.pcs.empty()) continue;
    const double p0 = pass.lower(i);
    const double p1 = pass.upper(i);
    const double m = pass.melody(i);
    const double d0 = p0 - m;
    const double d1 = p1 - m;
    const bool leap = previous && (std::fabs(p0 - previous->first) >= 12 || std::fabs(p1 - previous->second) >= 12);
    bool crowded = false;
    bool wide = false;
    // Crowding and width are judged only when the melody is not high. Melody 60 with a lower voice
    // at 74 is wide, as 14 exceeds 12; a chord-tone melody is never crowded.
    if (m <= pass.limits.ceiling - 9) {
      crowded = !contains(chord.pcs, pitch_class(m)) && (d0 <= 2 || d1 <= 2);
      wide = m <= 60 && (d0 > 12 || d1 > 17);
    }
    const bool off_chord = !contains(chord.pcs, pitch_class(p0)) || !contains(chord.pcs, pitch_class(p1));
    std::vector<double> lowers = voice_candidate_pool(pass.limits, PairVoice::Lower, chord, false, p0, p1, m);
    std::vector<double> uppers = voice_candidate_pool(pass.limits, PairVoice::Upper, chord, false, p1, p0, m);
    // Holding the previous pitch, or its octaves, is offered as well. These values bypass the
    // pool's filters, so the comparisons below and the finite cost in admit_pair are what screens
    // them.
    if (previous) {
      lowers.insert(lowers.end(), {previous->first, previous->first - 12, previous->first + 12});
      uppers.insert(uppers.end(), {previous->second, previous->second - 12, previous->second + 12});
    }
    PairPool pool;
    // The existing pair goes in first. At a position with no fault it is the sole option, which
    // makes that position a fixed point in the path.
    admit_pair(pass.limits, {p0, p1}, pool, chord, {p0, p1}, m);
    const bool search = p1 <= p0 || leap || wide || crowded || off_chord;
    if (search) {
      for (const double c0 : lowers) {
        if (!(c0 > m)) continue;
        for (const double c1 : uppers)
          if (c1 > c0 && c1 > m) admit_pair(pass.limits, {c0, c1}, pool, chord, {p0, p1}, m);
      }
    }
    // A position with a fault of its own keeps more pairs than one searched merely because of a
    // leap.
    const std::size_t keep = p1 <= p0 || wide || crowded || off_chord ? 32 : 16;
    std::vector<Pair> kept = ordered_pairs(pool, {p0, p1}, keep);
    // Must come before the check for an empty list, so that the next position's leap is measured
    // even when this one is dropped.
    previous = Pair{p0, p1};
    if (kept.empty()) continue;
    costs::SeqState state;
    state.root = chord.root;
    state.fifth = chord.fifth;
    state.chordPcs = chord.pcs;
    state.pairs = std::move(kept);
    state.currentLower = p0;
    state.currentUpper = p1;
    state.melody = m;
    // Dropped positions leave gaps, so positions records which note index each state belongs to.
    states.push_back(std::move(state));
    positions.push_back(i);
  }
  // The optimizer runs only for an octave leap between neighbouring states or a wide pair. Crowded
  // or off-chord positions alone do not start it and are left to the later steps.
  bool moved = false;
  std::size_t wide_count = 0;
  for (std::size_t j = 0; j < states.size(); ++j) {
    const costs::SeqState& s = states[j];
    if (j > 0 && (std::fabs(s.currentLower - states[j - 1].currentLower) >= 12 ||
                  std::fabs(s.currentUpper - states[j - 1].currentUpper) >= 12))
      moved = true;
    if (s.melody <= 60 && (s.currentLower - s.melody > 12 || s.currentUpper - s.melody > 17)) ++wide_count;
  }
  if (states.size() < 2 || !(moved || wide_count > 0)) return;

  std::vector<std::vector<double>> candidates;
  for (const costs::SeqState& s : states) {
    // The optimizer works on doubles, so each state's candidates are the indices of its pairs,
    // cast back when the path is written.
    std::vector<double> indices(s.pairs.size());
    std::iota(indices.begin(), indices.end(), 0.0);
    candidates.push_back(std::move(indices));
  }
  // The candidates are pair indices, not pitches, and the existing pair may not be among them; NaN
  // compares equal to none of the indices.
  const std::vector<double> current(states.size(), std::numeric_limits<double>::quiet_NaN());
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      candidates, current,
      [&](std::size_t p, double x) { return costs::pair_node_cost(pass.limits, states, p, x); },
      [&](std::size_t p, std::size_t q, double x, double y) { return costs::pair_transition_cost(states, p, q, x, y); });
  // No path, or one that improves too little, leaves the voices untouched as a whole; there is no
  // partial write.
  if (!result.bestPath || !sequence_path_accepts(result.improvement)) return;
  for (std::size_t j = 0; j < states.size(); ++j) {
    const Pair pair = states[j].pairs[static_cast<std::size_t>((*result.bestPath)[j])];
    pass.lower(positions[j]) = pair.first;
    pass.upper(positions[j]) = pair.second;
  }
}

// Folds a distance into one octave without regard to direction: -13 becomes 1. The class tests
// below use exact equality, so they expect whole semitones.
double cls(double d) { return jsmath::js_rem12(std::fabs(d)); }
bool harsh(double c) { return c == 1 || c == 6 || c == 11; }
bool mild(double c) { return c == 2 || c == 10; }
// Unlike harsh, this leaves out the tritone class 6, so callers that must bar it test harsh as
// well.
bool rubbing(double c) { return c == 1 || c == 2 || c == 10 || c == 11; }
// Whether x and y lie a harsh class apart within `span` semitones.
bool harsh_within(double x, double y, double span) { return std::fabs(x - y) <= span && harsh(cls(x - y)); }

using Key = std::vector<double>;

// Whether key a beats key b: the first entry that differs by more than 1e-6 decides.
bool key_less(const Key& a, const Key& b) {
  // For {0, 1, 3} against {0, 0, 9} the second entry decides and the second key wins. Near-equal
  // entries are skipped, and that relation is not transitive, so use this to keep a best key in a
  // scan, not as a sort order.
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    if (std::fabs(a[k] - b[k]) > 1e-6) return a[k] < b[k];
  }
  return false;
}

// Without a scale, all pitches pass.
bool in_scale(const Pass& pass, double x) {
  return !pass.limits.scalePitchClasses || contains(*pass.limits.scalePitchClasses, pitch_class(x));
}

// The placements of each class around each reference, reference by reference.
std::vector<double> placement_pool(std::span<const double> classes, std::initializer_list<double> references) {
  // References come first in the order given, which settles ties: the scans keep the first of
  // equal candidates.
  std::vector<double> pool;
  for (const double r : references) {
    for (const double pc : classes) {
      for (const double x : octave_placements(pc, r)) add_unique(pool, x);
    }
  }
  return pool;
}

// The facts of one position as the steps so far left it.
struct At {
  // A copied snapshot. Writing to the voices does not update it, so steps take a fresh one at each
  // position.
  std::size_t i = 0;
  PositionChordTones chord;
  double m = 0;
  double p0 = 0;
  double p1 = 0;
  // As steps run left to right, the previous values already include the current step's changes,
  // while the next one is still what the step before left.
  std::optional<double> prev_upper;
  std::optional<double> next_upper;
  std::optional<Pair> prev_pair;
};

At at(Pass& pass, std::size_t i) {
  At a;
  a.i = i;
  a.chord = pass.chord(i);
  a.m = pass.melody(i);
  a.p0 = pass.lower(i);
  a.p1 = pass.upper(i);
  // The first position has no previous values and the last no next one; users of the snapshot then
  // skip that term or test.
  if (i > 0) {
    a.prev_upper = pass.upper(i - 1);
    a.prev_pair = Pair{pass.lower(i - 1), pass.upper(i - 1)};
  }
  if (i + 1 < pass.n) a.next_upper = pass.upper(i + 1);
  return a;
}

bool melody_chord_tone(const At& a) { return contains(a.chord.pcs, pitch_class(a.m)); }

// Prices any pair against the position's pitches in the snapshot as the current ones, so staying
// put and moving are measured on the same footing. The caller chooses whether a previous pair
// counts.
double stack_cost(const Pass& pass, const At& a, Pair pair, bool high, std::optional<Pair> previous) {
  costs::StackQuery q;
  q.a = pair.first;
  q.b = pair.second;
  q.currentLower = a.p0;
  q.currentUpper = a.p1;
  q.melody = a.m;
  q.previous = previous;
  q.chordPcs = a.chord.pcs;
  q.root = a.chord.root;
  q.fifth = a.chord.fifth;
  q.high = high;
  return costs::pair_stack_cost(pass.limits, q);
}

// The chord classes a pair leaves out, counting the melody when it is a chord tone.
double missing_count(const At& a, double c0, double c1) {
  // For classes {0, 4, 7} under melody 60, the pair 64 and 72 sounds 4 and 0, so one of the three
  // wanted is missing. Under melody 62, which is no chord tone, two are wanted and 64 with 67
  // gives 0.
  std::vector<double> sounded;
  add_unique(sounded, pitch_class(c0));
  add_unique(sounded, pitch_class(c1));
  const bool mct = melody_chord_tone(a);
  if (mct) add_unique(sounded, pitch_class(a.m));
  double covered = 0;
  for (const double pc : a.chord.pcs) covered += contains(sounded, pc) ? 1 : 0;
  const double want = std::min(static_cast<double>(a.chord.pcs.size()), mct ? 3.0 : 2.0);
  return std::max(0.0, want - covered);
}

// A new upper pitch above both the lower voice and the melody, clear of harsh contacts.
bool upper_filter(const Pass& pass, const At& a, double x) {
  // The voices must lie at least a minor third apart, and the tritone is barred too: over a lower
  // voice at 67, pitch 73 is refused.
  return x > a.p0 && x > a.m && x <= pass.limits.ceiling && in_scale(pass, x) && x - a.m >= 7 && x - a.p0 >= 3 &&
         !harsh_within(x, a.m, 8) && !harsh_within(x, a.p0, 8);
}

// Stable order of upper candidates by motion, preferred gaps over the melody and the neighbours.
void upper_order(const At& a, std::vector<double>& xs, double w, std::initializer_list<double> gaps) {
  // Motion costs 10 per semitone, the gap error costs w per semitone, and the neighbours weigh
  // under 1, so they mostly break near-ties.
  const auto score = [&](double x) {
    double best = kInf;
    for (const double g : gaps) best = std::min(best, std::fabs(x - a.m - g));
    double s = 10 * std::fabs(x - a.p1) + w * best;
    if (a.prev_upper) s += 0.8 * std::fabs(x - *a.prev_upper);
    if (a.next_upper) s += 0.6 * std::fabs(*a.next_upper - x);
    return s;
  };
  std::stable_sort(xs.begin(), xs.end(), [&](double x, double y) { return score(x) < score(y); });
}

// Whether a new upper pitch d stays within the leap allowances of the neighbouring upper pitches.
bool neighbour_test(const At& a, double d) {
  // The leap to a neighbour may grow by at most 2 semitones. If the previous upper pitch is 70 and
  // the current one 72, a new pitch from 66 to 74 passes. A missing neighbour is not tested.
  if (a.prev_upper && !(std::fabs(d - *a.prev_upper) <= std::fabs(a.p1 - *a.prev_upper) + 2)) return false;
  if (a.next_upper && !(std::fabs(*a.next_upper - d) <= std::fabs(*a.next_upper - a.p1) + 2)) return false;
  return true;
}

void write_pair(Pass& pass, std::size_t i, Pair p) {
  pass.lower(i) = p.first;
  pass.upper(i) = p.second;
}

// Repairs positions that stay faulty after the sequence step.
void local_repair_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    // Read afresh so that a pair written at i counts as the previous pair at i + 1.
    const At a = at(pass, i);
    if (a.chord.pcs.empty()) continue;
    const double m = a.m;
    const double p0 = a.p0;
    const double p1 = a.p1;
    const double d0 = p0 - m;
    const double d1 = p1 - m;
    const double gap = p1 - p0;
    const bool high = pass.high(m);
    // Catches two voices huddled in the low register, such as 52 and 55, whatever the melody is.
    const bool low_cluster = std::min(p0, p1) <= 54 && std::max(p0, p1) <= 62 && std::fabs(gap) <= 3;
    // Under a high melody the lower voice may lie below it, so only crossing and an upper voice
    // not above the melody count here. Otherwise both must lie above it, at least 5 apart and not
    // too far up.
    bool faulty = high ? (p0 >= p1 || p1 <= m)
                       : (p1 <= m || p0 >= p1 || p0 <= m || std::fabs(gap) < 5 || (m <= 60 && (d0 > 12 || d1 > 17)));
    // Faults that apply in both registers: harsh or rubbing contacts, pitches outside the chord or
    // scale, and octave leaps from the previous pair. The large-gap test alone is limited to
    // melodies that are not high.
    faulty = faulty || harsh_within(p0, m, 8) || harsh_within(p1, m, 8) ||
             (std::fabs(d0) <= 6 && rubbing(cls(d0))) || (std::fabs(d1) <= 6 && rubbing(cls(d1))) ||
             (std::fabs(gap) <= 8 && (harsh(cls(gap)) || mild(cls(gap)))) || low_cluster ||
             !contains(a.chord.pcs, pitch_class(p0)) || !contains(a.chord.pcs, pitch_class(p1)) ||
             !in_scale(pass, p0) || !in_scale(pass, p1) || (!high && 3 <= d0 && d0 <= 9 && d1 <= 21 && gap >= 12) ||
             (a.prev_pair && (std::fabs(p0 - a.prev_pair->first) >= 12 || std::fabs(p1 - a.prev_pair->second) >= 12));
    if (!faulty) continue;
    // The search starts from the existing pair, so a candidate must be strictly cheaper to replace
    // it. If the existing pair's cost is infinite, any finite pair wins. The flag permits pitches
    // below the melody.
    const auto search = [&](bool flag, const std::vector<double>& lowers, const std::vector<double>& uppers) {
      Pair best{p0, p1};
      double best_cost = stack_cost(pass, a, best, flag, a.prev_pair);
      for (const double c0 : lowers) {
        if (c0 == m || (!flag && c0 <= m)) continue;
        for (const double c1 : uppers) {
          if (c1 == m || c1 <= c0 || (!flag && c1 <= m)) continue;
          const double c = stack_cost(pass, a, {c0, c1}, flag, a.prev_pair);
          if (c + 1e-6 < best_cost) {
            best = {c0, c1};
            best_cost = c;
          }
        }
      }
      return std::pair<Pair, double>{best, best_cost};
    };
    const auto lowers = voice_candidate_pool(pass.limits, PairVoice::Lower, a.chord, high, p0, p1, m);
    const auto uppers = voice_candidate_pool(pass.limits, PairVoice::Upper, a.chord, high, p1, p0, m);
    auto [best, best_cost] = search(high, lowers, uppers);
    bool rescued = false;
    const auto h = costs::pair_harshness_counts(best.first, best.second, m);
    // A second try for melodies from 79 that are not yet high, which needs a ceiling of at least
    // 88. It repeats the search with the high-register pools, so the lower voice may drop under
    // the melody.
    if (79 <= m && m <= pass.limits.ceiling - 9 &&
        (h[0] > 0 || h[1] > 0 || !contains(a.chord.pcs, pitch_class(p0)) || !contains(a.chord.pcs, pitch_class(p1)) ||
         !std::isfinite(best_cost))) {
      // Puts seven harshness counts ahead of the price. The cost, with its surcharges, is reached
      // only when all seven tie.
      const auto key_of = [](const std::array<double, 8>& k, double c) {
        return Key{k[0], k[3], k[5], k[1], k[4], k[2], k[6], c + 220 * k[2] + 260 * k[7]};
      };
      const auto hl = voice_candidate_pool(pass.limits, PairVoice::Lower, a.chord, true, p0, p1, m);
      const auto hu = voice_candidate_pool(pass.limits, PairVoice::Upper, a.chord, true, p1, p0, m);
      Pair rescue = best;
      // Starts from the search result, so a rescue pair needs a strictly smaller key to displace
      // it.
      Key rescue_key = key_of(h, best_cost);
      for (const double c0 : hl) {
        if (c0 == m) continue;
        for (const double c1 : hu) {
          if (c1 == m || c1 <= c0) continue;
          const double c = stack_cost(pass, a, {c0, c1}, true, a.prev_pair);
          if (!std::isfinite(c)) continue;
          Key k = key_of(costs::pair_harshness_counts(c0, c1, m), c);
          if (key_less(k, rescue_key)) {
            rescue_key = std::move(k);
            rescue = {c0, c1};
          }
        }
      }
      if (rescue != best) {
        best = rescue;
        rescued = true;
      }
    }
    if (best == Pair{p0, p1}) continue;
    // best_cost still belongs to the search's pair, not to a rescue pair chosen by key. That is
    // why a rescued pair skips the saving test below.
    const double saving = stack_cost(pass, a, {p0, p1}, high, a.prev_pair) - best_cost;
    if (rescued || local_pair_accepts(saving, high)) write_pair(pass, i, best);
  }
}

// Softens a harsh upper voice under melodies from 79 to 84.
void upper_softening_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const At a = at(pass, i);
    const double m = a.m;
    // The lower voice must already sit properly between melody and upper voice, because it stays
    // fixed here and the upper candidates are priced against it.
    if (!(79 <= m && m <= 84 && m <= pass.limits.ceiling - 9 && a.p0 < a.p1 && a.p0 > m &&
          harsh_within(a.p1, m, 8) && !a.chord.pcs.empty()))
      continue;
    const auto pool = voice_candidate_pool(pass.limits, PairVoice::Upper, a.chord, false, a.p1, a.p0, m);
    costs::UpperCandidateSetup setup;
    setup.lower = a.p0;
    setup.melody = m;
    setup.ceiling = pass.limits.ceiling;
    setup.scalePitchClasses = pass.limits.scalePitchClasses;
    setup.current = a.p1;
    setup.previous = a.prev_upper;
    setup.next = a.next_upper;
    setup.chordPcs = a.chord.pcs;
    // Raising the existing cost by 720 lets a dearer pitch replace the harsh one: at a cost of
    // 100, a candidate up to 814 can be accepted. If the pool also holds the existing pitch, it
    // competes there at its plain cost.
    const double reference = costs::upper_voice_candidate_cost(setup, a.p1) + 720;
    double best = a.p1;
    double best_cost = reference;
    for (const double x : pool) {
      const double c = costs::upper_voice_candidate_cost(setup, x);
      if (c + 1e-6 < best_cost) {
        best = x;
        best_cost = c;
      }
    }
    if (best != a.p1 && std::isfinite(best_cost) && best_cost + 6 <= reference) pass.upper(i) = best;
  }
}

// Both voices packed close above the melody. For example, melody 84 with 88 and 94 gives distances
// 4 and 10 and a gap of 6.
bool compact_shape(const At& a) {
  const double d0 = a.p0 - a.m;
  const double d1 = a.p1 - a.m;
  const double gap = a.p1 - a.p0;
  return 3 <= d0 && d0 <= 5 && 9 <= d1 && d1 <= 10 && 5 <= gap && gap <= 6;
}

// The first of P0 + 3, P0 + 4, M + 7, M + 8 that fits under the upper voice, in the upper order.
std::optional<double> compact_candidate(const Pass& pass, const At& a) {
  std::vector<double> xs;
  for (const double x : {a.p0 + 3, a.p0 + 4, a.m + 7, a.m + 8}) {
    // For melody 84 with 88 and 94 the distinct offers are 91 and 92. Leaving neighbours aside, 91
    // scores 10 * 3 = 30 and 92 scores 10 * 2 = 20, so 92 comes first if scale and ceiling admit
    // both.
    if (!contains(xs, x) && upper_filter(pass, a, x) && x < a.p1) xs.push_back(x);
  }
  upper_order(a, xs, 18, {7, 8, 9});
  if (xs.empty()) return std::nullopt;
  return xs.front();
}

// Completes a triad that misses a chord tone.
void triad_completion_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const At a = at(pass, i);
    const auto& pcs = a.chord.pcs;
    // The lower voice is the fixed support of this step: it must be a chord tone between melody
    // and upper voice, since only the upper voice is rewritten.
    if (pcs.size() < 3 || !(a.m < a.p0 && a.p0 < a.p1) || !contains(pcs, pitch_class(a.p0))) continue;
    // An upper voice already on the chord is left alone unless the shape is compact under a melody
    // of 84 or more.
    if (!(!contains(pcs, pitch_class(a.p1)) || (compact_shape(a) && a.m >= 84))) continue;
    // The upper voice is left out of the sounding classes because it is the one to be replaced.
    std::vector<double> sounded;
    if (melody_chord_tone(a)) sounded.push_back(pitch_class(a.m));
    add_unique(sounded, pitch_class(a.p0));
    std::vector<double> missing;
    for (const double pc : pcs) {
      if (!contains(sounded, pc)) missing.push_back(pc);
    }
    // Missing classes come first, then the other chord classes except the lower voice's own. The
    // order matters, since the position in this list becomes the rank in the score.
    std::vector<double> targets;
    for (const double pc : missing) add_unique(targets, pc);
    for (const double pc : pcs) {
      if (pc != pitch_class(a.p0)) add_unique(targets, pc);
    }
    // With exactly one missing class, a nearby placement, at most 3 semitones away, is taken
    // directly without the wider search.
    if (missing.size() == 1) {
      std::vector<double> xs;
      for (const double x : octave_placements(missing[0], a.p1)) {
        if (upper_filter(pass, a, x)) xs.push_back(x);
      }
      upper_order(a, xs, 22, {7, 8, 9, 12});
      if (!xs.empty() && std::fabs(xs.front() - a.p1) <= 3 && neighbour_test(a, xs.front())) {
        pass.upper(i) = xs.front();
        continue;
      }
    }
    if (compact_shape(a)) {
      const auto d = compact_candidate(pass, a);
      if (d && neighbour_test(a, *d)) {
        pass.upper(i) = *d;
        continue;
      }
    }
    // The general search, reached when neither shortcut wrote a pitch. It tries the target classes
    // around the old pitch and at useful distances over the melody and the lower voice.
    std::vector<double> candidates;
    for (const double pc : targets) {
      for (const double r : {a.p1, a.m + 7, a.m + 8, a.m + 9, a.m + 12, a.p0 + 3, a.p0 + 4, a.p0 + 5, a.p0 + 7}) {
        for (const double x : octave_placements(pc, r)) add_unique(candidates, x);
      }
    }
    double best = a.p1;
    double best_score = kInf;
    for (const double v : candidates) {
      if (v <= a.p0 || v <= a.m || v > pass.limits.ceiling || !in_scale(pass, v)) continue;
      if (v - a.p0 < 3 || v - a.m < 7 || harsh_within(v, a.m, 8) || harsh_within(v, a.p0, 8)) continue;
      // Leaps under an octave pass freely. A larger one is refused when it exceeds the existing
      // leap to that neighbour by more than 2 semitones.
      if (a.prev_upper) {
        const double leap = std::fabs(v - *a.prev_upper);
        if (leap >= 12 && leap > std::fabs(a.p1 - *a.prev_upper) + 2) continue;
      }
      if (a.next_upper) {
        const double leap = std::fabs(*a.next_upper - v);
        if (leap >= 12 && leap > std::fabs(*a.next_upper - a.p1) + 2) continue;
      }
      const auto it = std::find(targets.begin(), targets.end(), pitch_class(v));
      const double rank = static_cast<double>(it - targets.begin());
      // The rank dominates at 1000 a place. A second-ranked class can still pass the limit of 976
      // through the bonus for a third above the lower voice: 7 over the melody and 5 from the old
      // pitch gives 1000 + 20 - 80 = 940, before the neighbour terms.
      double score = 1000 * rank + 28 * closest_gap_distance(std::vector<double>{7, 8, 9, 12}, v - a.m) +
                     4 * std::fabs(v - a.p1);
      if (3 <= v - a.p0 && v - a.p0 <= 4) score -= 80;
      if (a.prev_upper) score += 0.8 * std::fabs(v - *a.prev_upper);
      if (a.next_upper) score += 0.6 * std::fabs(*a.next_upper - v);
      if (score + 1e-6 < best_score) {
        best = v;
        best_score = score;
      }
    }
    if (best != a.p1 && std::isfinite(best_score) && triad_completion_accepts(best_score)) pass.upper(i) = best;
  }
}

// Snaps voices onto chord tones.
void chord_tone_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const At a = at(pass, i);
    if (a.chord.pcs.empty()) continue;
    const bool high = pass.high(a.m);
    // A working copy: once the lower voice has moved, the upper voice is tried and priced against
    // the moved one. Both are written together at the end.
    std::array<double, 2> pair{a.p0, a.p1};
    double current = stack_cost(pass, a, {a.p0, a.p1}, high, a.prev_pair);
    for (std::size_t k = 0; k < 2; ++k) {
      const double w = pair[k];
      if (contains(a.chord.pcs, pitch_class(w))) continue;
      const double m = a.m;
      // The existing pitch is one reference; the others spread the chord tones over the register
      // usual for that voice above the melody.
      std::vector<double> refs = k == 1 ? std::vector<double>{w, m + 7, m + 9, m + 12, m + 15}
                                        : std::vector<double>{w, m + 3, m + 4, m + 5, m + 7, m + 9};
      // A high melody also opens places below it, which the test on the candidate pair then
      // permits.
      if (high) refs.insert(refs.end(), {m - 3, m - 5, m - 8, m - 12});
      std::vector<double> pool;
      for (const double r : refs) {
        for (const double pc : a.chord.pcs) {
          for (const double x : octave_placements(pc, r)) add_unique(pool, x);
        }
      }
      std::optional<double> best;
      double best_cost = kInf;
      for (const double c : pool) {
        if (c == m || c == w || !contains(a.chord.pcs, pitch_class(c))) continue;
        std::array<double, 2> cand = pair;
        cand[k] = c;
        if (!(cand[0] < cand[1]) || !(high || (cand[0] > m && cand[1] > m))) continue;
        if (!in_scale(pass, cand[0]) || !in_scale(pass, cand[1])) continue;
        const double cost = stack_cost(pass, a, {cand[0], cand[1]}, high, a.prev_pair);
        // At equal cost the candidate closer to the old pitch wins. An infinite cost can never set
        // best, so an accepted move has a finite price.
        if (best_cost > cost + 1e-6 ||
            (best && std::fabs(cost - best_cost) <= 1e-6 && std::fabs(c - w) < std::fabs(*best - w))) {
          best = c;
          best_cost = cost;
        }
      }
      if (!best || *best == w) continue;
      if (chord_tone_move_accepts(current, best_cost, std::fabs(*best - w))) {
        pair[k] = *best;
        current = best_cost;
      }
    }
    write_pair(pass, i, {pair[0], pair[1]});
  }
}

// Re-voices positions that stay faulty.
void revoicing_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const At a = at(pass, i);
    const auto& pcs = a.chord.pcs;
    const double m = a.m;
    // High melodies are skipped because this step requires both voices to lie more than 2
    // semitones above the melody.
    if (pcs.empty() || pass.high(m)) continue;
    const double p0 = a.p0;
    const double p1 = a.p1;
    const bool faulty = p0 >= p1 || p0 <= m + 2 || p1 <= m + 2 || !contains(pcs, pitch_class(p0)) ||
                        !contains(pcs, pitch_class(p1)) || harsh_within(p0, m, 8) || harsh_within(p1, m, 8) ||
                        (p1 - p0 <= 8 && harsh(cls(p1 - p0)));
    if (!faulty) continue;
    const auto lowers = placement_pool(pcs, {p0, m + 3, m + 4, m + 5, m + 7, m + 9});
    const auto uppers = placement_pool(pcs, {p1, m + 7, m + 9, m + 12, m + 15});
    // The previous pair may already be re-voiced by this loop, while the next pair is still the
    // one the earlier steps left.
    std::optional<Pair> prev;
    std::optional<Pair> next;
    if (i > 0) prev = Pair{pass.lower(i - 1), pass.upper(i - 1)};
    if (i + 1 < pass.n) next = Pair{pass.lower(i + 1), pass.upper(i + 1)};
    const bool mct = melody_chord_tone(a);
    std::optional<Pair> best;
    Key best_key;
    for (const double c0 : lowers) {
      if (!(c0 > m + 2 && c0 >= pass.limits.upperFloor && c0 <= pass.limits.ceiling &&
            contains(pcs, pitch_class(c0)) && in_scale(pass, c0) && !harsh_within(c0, m, 8)))
        continue;
      for (const double c1 : uppers) {
        if (!(c1 > c0 && c1 > m + 2 && c1 <= pass.limits.ceiling && contains(pcs, pitch_class(c1)) &&
              in_scale(pass, c1) && c1 - c0 >= 3 && !harsh_within(c1, m, 8) && !(c1 - c0 <= 8 && harsh(cls(c1 - c0)))))
          continue;
        if (c1 - m <= 6 && rubbing(cls(c1 - m))) continue;
        // The root counts as present when the melody sounds it. The fifth is demanded only when
        // the melody is not itself a chord tone.
        const bool root_missing = a.chord.root && *a.chord.root != pitch_class(c0) &&
                                  *a.chord.root != pitch_class(c1) && !(mct && *a.chord.root == pitch_class(m));
        const bool fifth_missing = a.chord.fifth && !mct && *a.chord.fifth != pitch_class(c0) &&
                                   *a.chord.fifth != pitch_class(c1);
        // Counts only the part of a move beyond 7 semitones, for both voices and both neighbours:
        // moves of 9 and 5 add 2 + 0.
        double leap = 0;
        for (const auto& nb : {prev, next}) {
          if (!nb) continue;
          leap += std::max(0.0, std::fabs(c0 - nb->first) - 7) + std::max(0.0, std::fabs(c1 - nb->second) - 7);
        }
        // Chord completeness decides first, then root and fifth, then spacing over the melody.
        // Leaps and total motion come last, so they matter only between pairs equal in all the
        // earlier entries.
        Key k{missing_count(a, c0, c1),
              root_missing ? 1.0 : 0.0,
              fifth_missing ? 1.0 : 0.0,
              closest_gap_distance(std::vector<double>{3, 4, 5, 7, 9}, c0 - m),
              closest_gap_distance(std::vector<double>{7, 8, 9, 12, 15}, c1 - m),
              leap,
              std::fabs(c1 - p1) + std::fabs(c0 - p0)};
        if (!best || key_less(k, best_key)) {
          best = Pair{c0, c1};
          best_key = std::move(k);
        }
      }
    }
    // There is no saving threshold here: the position is faulty, so the best admissible pair
    // replaces it outright. With none, the old pair stays.
    if (best) write_pair(pass, i, *best);
  }
}

// Gives motion to an upper voice held over a melody step.
void repeated_upper_step(Pass& pass) {
  for (std::size_t i = 1; i < pass.n; ++i) {
    const At a = at(pass, i);
    const double m = a.m;
    const double step = std::fabs(m - pass.melody(i - 1));
    // Applies when the upper voice repeats its pitch while the melody moves by 1 to 5 semitones.
    // The loop begins at 1 because it compares with the position before.
    if (!(a.p1 == pass.upper(i - 1) && 1 <= step && step <= 5 && !pass.high(m) && !a.chord.pcs.empty())) continue;
    const auto lowers = voice_candidate_pool(pass.limits, PairVoice::Lower, a.chord, false, a.p0, a.p1, m);
    const auto uppers = voice_candidate_pool(pass.limits, PairVoice::Upper, a.chord, false, a.p1, a.p0, m);
    // The held pair is handicapped by 320 and movers get 260 off. With the margin of 24 in the
    // acceptance test, a plain mover may cost up to 556 more than the held pair.
    const double base = stack_cost(pass, a, {a.p0, a.p1}, false, a.prev_pair) + 320;
    Pair best{a.p0, a.p1};
    double best_value = base;
    const bool mct = melody_chord_tone(a);
    for (const double c0 : lowers) {
      if (!(c0 > m)) continue;
      for (const double c1 : uppers) {
        if (c1 == a.p1 || !(c1 > m) || !(c1 > c0)) continue;
        const double cost = stack_cost(pass, a, {c0, c1}, false, a.prev_pair);
        if (!std::isfinite(cost)) continue;
        double value = cost - 260;
        // A further 340 goes to voices a third apart that cover the chord together with the
        // melody. A three-class chord therefore earns it only when the melody itself is a chord
        // tone.
        if (3 <= c1 - c0 && c1 - c0 <= 4 && contains(a.chord.pcs, pitch_class(c0)) &&
            contains(a.chord.pcs, pitch_class(c1))) {
          std::vector<double> sounded{pitch_class(c0)};
          add_unique(sounded, pitch_class(c1));
          if (mct) add_unique(sounded, pitch_class(m));
          double covered = 0;
          for (const double pc : a.chord.pcs) covered += contains(sounded, pc) ? 1 : 0;
          if (covered >= std::min(3.0, static_cast<double>(a.chord.pcs.size()))) value -= 340;
        }
        if (value + 1e-6 < best_value) {
          best = {c0, c1};
          best_value = value;
        }
      }
    }
    if (best != Pair{a.p0, a.p1} && repeated_upper_accepts(best_value, base)) write_pair(pass, i, best);
  }
}

// Takes the second class of the list as the chord's third, hence the demand for at least three
// classes. A chord-tone melody blocks nothing.
bool third_blocked_strict(const At& a) {
  const auto& pcs = a.chord.pcs;
  return pcs.size() >= 3 && !melody_chord_tone(a) &&
         chordal_melody_blockers::is_chordal_melody_blocked_pc(pcs, true, a.m, pcs[1], pcs[1]);
}

// Places the lower voice below a high melody.
void split_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const At a = at(pass, i);
    const auto& pcs = a.chord.pcs;
    const double m = a.m;
    if (!(m >= 84) || pcs.empty()) continue;
    // Leaves a position alone only if the voices are ordered above the melody, the upper one by
    // more than 2, and neither makes a close harsh contact.
    if (!(a.p0 >= a.p1 || a.p0 <= m || a.p1 - m <= 2 || harsh_within(a.p0, m, 8) || harsh_within(a.p1, m, 8)))
      continue;
    const bool blocked = third_blocked_strict(a);
    // The lower voice is sought around pitches 5 to 12 below the melody and the upper voice around
    // pitches 7 to 17 above it, besides their old places.
    const auto lowers = placement_pool(pcs, {m - 5, m - 7, m - 9, m - 10, m - 12, a.p0});
    const auto uppers = placement_pool(pcs, {m + 7, m + 9, m + 12, m + 15, m + 17, a.p1});
    const bool mct = melody_chord_tone(a);
    std::optional<Pair> best;
    Key best_key;
    for (const double c0 : lowers) {
      if (!(pass.limits.upperFloor <= c0 && c0 < m && contains(pcs, pitch_class(c0)) && in_scale(pass, c0) &&
            !harsh_within(c0, m, 8)))
        continue;
      for (const double c1 : uppers) {
        // The upper voice may use the widened ceiling here, an octave over the normal one, since a
        // melody of 84 or more can leave too little space below it.
        if (!(c1 > m && c1 > c0 && c1 <= pass.limits.widenedCeiling && contains(pcs, pitch_class(c1)) &&
              in_scale(pass, c1) && !(std::fabs(c1 - m) <= 8 && (harsh(cls(c1 - m)) || mild(cls(c1 - m)))) &&
              !(c1 - c0 <= 8 && harsh(cls(c1 - c0)))))
          continue;
        const bool sounds_third = pcs.size() >= 3 && (pitch_class(c0) == pcs[1] || pitch_class(c1) == pcs[1]);
        bool other = false;
        // Notes whether root or fifth sounds, in a voice or in a chord-tone melody. A blocked
        // third counts against the pair only when it sounds beside one of them.
        for (const auto& tone : {a.chord.root, a.chord.fifth}) {
          if (tone && (pitch_class(c0) == *tone || pitch_class(c1) == *tone || (mct && pitch_class(m) == *tone)))
            other = true;
        }
        double g0 = kInf;
        for (const double g : {5.0, 7.0, 10.0, 12.0}) g0 = std::min(g0, std::fabs(std::fabs(c0 - m) - g));
        double g1 = kInf;
        for (const double g : {9.0, 12.0, 15.0}) g1 = std::min(g1, std::fabs(std::fabs(c1 - m) - g));
        // Completeness comes first, then the third clash, then spacing: 5, 7, 10 or 12 below and
        // 9, 12 or 15 above the melody are ideal. Motion only breaks ties.
        Key k{missing_count(a, c0, c1), blocked && sounds_third && other ? 1.0 : 0.0, g0, g1,
              std::fabs(c1 - a.p1) + std::fabs(c0 - a.p0)};
        if (!best || key_less(k, best_key)) {
          best = Pair{c0, c1};
          best_key = std::move(k);
        }
      }
    }
    if (best) write_pair(pass, i, *best);
  }
}

// Widens a cramped stack under a high melody.
void compact_stack_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    // Filled by hand without the chord, which the shape, candidate and neighbour tests used here
    // do not read. If one of them starts using chord tones, take the snapshot from at() instead.
    At a;
    a.i = i;
    a.m = pass.melody(i);
    a.p0 = pass.lower(i);
    a.p1 = pass.upper(i);
    if (i > 0) a.prev_upper = pass.upper(i - 1);
    if (i + 1 < pass.n) a.next_upper = pass.upper(i + 1);
    // Repeats the compact check from the completion step because the steps in between may have
    // formed such a stack anew, also at positions without a chord.
    if (!(a.m >= 84 && compact_shape(a))) continue;
    const auto d = compact_candidate(pass, a);
    if (d && neighbour_test(a, *d)) pass.upper(i) = *d;
  }
}

// Fills third and fifth when the melody sits on the root and a voice doubles it.
void root_melody_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const At a = at(pass, i);
    const auto& pcs = a.chord.pcs;
    const double m = a.m;
    if (pass.high(m) || pcs.size() < 3 || !a.chord.root || !a.chord.fifth) continue;
    const double root = *a.chord.root;
    const double third = pcs[1];
    const double fifth = *a.chord.fifth;
    const double q0 = pitch_class(a.p0);
    const double q1 = pitch_class(a.p1);
    // Melody 72 on root 0 with voices 76 and 84 qualifies for classes {0, 4, 7}: the upper voice
    // doubles the root and no voice has the fifth.
    if (!(pitch_class(m) == root && (q0 == root || q1 == root) &&
          ((q0 != third && q1 != third) || (q0 != fifth && q1 != fifth)) && a.p0 < a.p1 && a.p0 > m))
      continue;
    const auto near = [&](double pc, double target) {
      std::vector<double> xs;
      for (const double x : octave_placements(pc, target)) {
        if (x > m && x <= pass.limits.ceiling && in_scale(pass, x)) xs.push_back(x);
      }
      // Nearest first, so that the strict cost comparison below keeps the pair nearer to the
      // targets on a tie.
      std::stable_sort(xs.begin(), xs.end(),
                       [&](double x, double y) { return std::fabs(x - target) < std::fabs(y - target); });
      return xs;
    };
    const auto lowers = near(third, m + 4);
    const auto uppers = near(fifth, m + 7);
    std::optional<Pair> best;
    double best_cost = kInf;
    for (const double x : lowers) {
      if (!(x - m >= 3 && !harsh_within(x, m, 8))) continue;
      for (const double y : uppers) {
        if (!(y > x && y - m >= 6 && 3 <= y - x && y - x <= 10 && !harsh_within(y, m, 8) &&
              !(y - x <= 8 && harsh(cls(y - x)))))
          continue;
        // For melody 72 with voices 76 and 84, the pair 76 and 79 costs 5 and beats 88 and 91 at
        // 19. Moves beyond 7 semitones then add 30 per semitone towards the previous pair and 24
        // towards the next.
        double cost = std::fabs(y - a.p1) + std::fabs(x - a.p0);
        if (i > 0) {
          cost += 30 * std::max(0.0, std::fabs(x - pass.lower(i - 1)) - 7) +
                  30 * std::max(0.0, std::fabs(y - pass.upper(i - 1)) - 7);
        }
        if (i + 1 < pass.n) {
          cost += 24 * std::max(0.0, std::fabs(pass.lower(i + 1) - x) - 7) +
                  24 * std::max(0.0, std::fabs(pass.upper(i + 1) - y) - 7);
        }
        if (!best || cost < best_cost) {
          best = Pair{x, y};
          best_cost = cost;
        }
      }
    }
    if (best) write_pair(pass, i, *best);
  }
}

// Keeps the voices off classes the melody blocks.
void blocked_tone_step(Pass& pass) {
  for (std::size_t i = 0; i < pass.n; ++i) {
    const At a = at(pass, i);
    const auto& pcs = a.chord.pcs;
    const double m = a.m;
    // Written as a negation so that a NaN melody is skipped as well.
    if (!(m >= 79) || pcs.empty()) continue;
    const std::optional<double> third = pcs.size() >= 3 ? std::optional<double>(pcs[1]) : std::nullopt;
    const bool mct = melody_chord_tone(a);
    const bool blocked = third && !mct &&
                         chordal_melody_blockers::is_chordal_melody_blocked_pc(pcs, true, m, *third, *third);
    const auto blocked_tone = [&](double x) { return costs::is_blocked_chord_tone(pcs, m, pitch_class(x)); };
    const double d0 = a.p0 - m;
    const double d1 = a.p1 - m;
    // A lower voice at or under the melody counts as a fault, so pairs placed by split_step are
    // taken up again here. They stay as they are if no pair with both voices above the melody
    // fits.
    const bool faulty = (blocked_tone(a.p0) && harsh(cls(d0))) || a.p0 >= a.p1 || a.p0 <= m ||
                        (!mct && (d0 <= 2 || d1 <= 2)) || (blocked_tone(a.p1) && harsh(cls(d1)));
    if (!faulty) continue;
    output_adapter_range_semantics::BasicTriadsCompactUpperArgs cap;
    // The optional can be dereferenced because the run function has returned unless the placement
    // is "above".
    cap.placement = std::string(*pass.args.placement);
    cap.voiceCount = 2;
    cap.aboveVoiceCount = 2;
    cap.melodyPitch = m;
    cap.voiceIdx = 0;
    cap.defaultMaxPitch = pass.limits.ceiling;
    const double lower_cap = output_adapter_range_semantics::resolve_basic_triads_compact_upper_support_max_pitch(cap);
    // The same argument object serves both voices; index and default limit must both change before
    // the second call, as the upper voice may use the widened ceiling.
    cap.voiceIdx = 1;
    cap.defaultMaxPitch = pass.limits.widenedCeiling;
    const double upper_cap = output_adapter_range_semantics::resolve_basic_triads_compact_upper_support_max_pitch(cap);
    const auto lowers = placement_pool(pcs, {m + 4, m + 5, m + 7, m + 9, a.p0});
    const auto uppers = placement_pool(pcs, {m + 7, m + 9, m + 12, m + 15, m + 17, a.p1});
    std::optional<Pair> best;
    Key best_key;
    for (const double c0 : lowers) {
      // Within 8 semitones of the melody the lower voice must avoid harsh and mild classes. A
      // blocked chord tone in a harsh class is refused at any distance.
      const double e0 = c0 - m;
      if (!(m < c0 && c0 <= lower_cap && c0 >= pass.limits.upperFloor && in_scale(pass, c0)) ||
          (blocked_tone(c0) && harsh(cls(e0))) || (e0 <= 8 && (harsh(cls(e0)) || mild(cls(e0)))))
        continue;
      for (const double c1 : uppers) {
        const double e1 = c1 - m;
        const double g = c1 - c0;
        if (!(c0 < c1 && c1 <= upper_cap && contains(pcs, pitch_class(c1)) && in_scale(pass, c1))) continue;
        // For a chord of fewer than three classes there is no third to pass, so the candidate's
        // own class fills that argument and the flag is false.
        if (!mct && chordal_melody_blockers::is_chordal_melody_blocked_pc(pcs, third.has_value(), m, pitch_class(c1),
                                                                           third.value_or(pitch_class(c1))))
          continue;
        // Minimum spacing is 4 and 7 over the melody and 3 between the voices. Between the voices,
        // classes 1 and 11 are refused in any octave, so 13 fails, but a tritone only within 8
        // semitones, so 18 passes.
        if (!(g >= 3 && e1 >= 7 && e0 >= 4) || (e1 <= 8 && (harsh(cls(e1)) || mild(cls(e1)))) || cls(g) == 1 ||
            cls(g) == 11 || (g <= 8 && cls(g) == 6))
          continue;
        const bool third_clash = blocked && third && (pitch_class(c0) == *third || pitch_class(c1) == *third);
        // After completeness and the third clash, the ideal is a lower voice 5 and an upper voice
        // 9 above the melody, which agrees with the ideal gap of 4.
        Key k{missing_count(a, c0, c1), third_clash ? 1.0 : 0.0, std::fabs(c0 - m - 5), std::fabs(c1 - m - 9),
              std::fabs(g - 4), std::fabs(c1 - a.p1) + std::fabs(c0 - a.p0)};
        if (!best || key_less(k, best_key)) {
          best = Pair{c0, c1};
          best_key = std::move(k);
        }
      }
    }
    if (best && *best != Pair{a.p0, a.p1}) write_pair(pass, i, *best);
  }
}

// Gives the lower pitch to the first voice at every position.
void order_step(Pass& pass) {
  // Covers the positions that other steps skip, such as those without a chord, where the voices
  // may still be crossed.
  for (std::size_t i = 0; i < pass.n; ++i) {
    const double lo = std::min(pass.lower(i), pass.upper(i));
    const double hi = std::max(pass.lower(i), pass.upper(i));
    write_pair(pass, i, {lo, hi});
  }
}

}  // namespace

double closest_gap_distance(std::span<const double> gaps, double x) {
  double best = kInf;
  for (const double g : gaps) {
    const double d = std::fabs(x - g);
    // std::min(best, NaN) would return best and lose the NaN, so it is passed on at once. An empty
    // gap list gives infinity.
    if (std::isnan(d)) return d;
    best = std::min(best, d);
  }
  return best;
}

PositionChordTones chord_tones_at(const BasicTriads2vAboveCleanupArgs& args, std::size_t i, double t,
                                  const output_adapter_basic_triads_chord_lookup::ChordTonesAt* states) {
  // The sources rank in this order: root with quality at this position, the chord states at time
  // t, then the position's class list. If none applies the result is empty, which most steps take
  // as a sign to skip the position.
  if (args.chordRoots && i < args.chordRoots->size() && (*args.chordRoots)[i]) {
    std::optional<std::string_view> quality;
    if (args.chordQualities && i < args.chordQualities->size() && (*args.chordQualities)[i])
      quality = *(*args.chordQualities)[i];
    return triad_from(pitch_class(*(*args.chordRoots)[i]), quality);
  }
  // A caller may hand in a prepared lookup over the same chord states; without one they are
  // searched directly. An unset tonic counts as 0.
  if (auto found = states != nullptr ? states->at(args.tonic.value_or(0), t)
                                     : output_adapter_basic_triads_chord_lookup::chord_tones_from_states(
                                           args.chordStates, args.tonic.value_or(0), t))
    return *found;
  if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size() &&
      !(*args.chordPitchClassesByPosition)[i].empty())
    return from_pitches((*args.chordPitchClassesByPosition)[i]);
  return {};
}

// The class of p in five octaves around r, ascending: p = 64 and r = 70 give 40, 52, 64, 76 and
// 88.
std::array<double, 5> octave_placements(double p, double r) {
  const double k = pitch_class(p);
  const double o = std::floor(r / 12);
  return {12 * (o - 2) + k, 12 * (o - 1) + k, 12 * o + k, 12 * (o + 1) + k, 12 * (o + 2) + k};
}

double pool_sort_penalty(double x, PairVoice voice, bool high, double melody, double own, double other,
                         const PositionChordTones& chord) {
  // Lower is better. For a lower voice at x = 67 with melody 60, own pitch 64, other voice 72,
  // root 0 and fifth 7, the fifth gives -6, the gap 7 adds 0, the move adds 3 and the distance 5
  // adds 0, so -3.
  const double pc = pitch_class(x);
  double penalty = contains(chord.pcs, pc) ? 0 : 36;
  if (voice == PairVoice::Lower && chord.root) {
    if (pc == *chord.root) {
      penalty -= 14;
    } else if (chord.fifth && pc == *chord.fifth) {
      penalty -= 6;
    }
  }
  penalty += 10 * gap_error(std::fabs(x - melody), voice, high);
  penalty += std::fabs(x - own);
  penalty += 4 * std::fabs(std::fabs(x - other) - (voice == PairVoice::Lower ? 5 : 7));
  if (high && x < melody) penalty += 24;
  return penalty;
}

std::vector<double> voice_candidate_pool(const costs::PairLimits& limits, PairVoice voice,
                                         const PositionChordTones& chord, bool high, double own, double other,
                                         double melody) {
  const std::span<const double> table = gap_table(voice, high);
  // Duplicates are dropped and insertion order is kept. That order matters, because the later
  // stable sort uses it to settle equal penalties.
  pitch_arithmetic::UniqueList built;
  built.add(own);
  for (const double k : {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                         1,   2,   3,   4,   5,   7,  8,  9,  10, 12, 14, 17, 19, 24})
    built.add(own + k);
  for (const double g : table) {
    built.add(melody + g);
    if (high) built.add(melody - g);
  }
  // The upper voice is sought above the other voice, the lower voice below it.
  const double sign = voice == PairVoice::Upper ? 1 : -1;
  for (const double k : {4, 5, 7, 8, 9, 12}) built.add(other + sign * k);
  // The anchors: own, other, then the melody at each gap (above, and below when high).
  std::array<double, 2 + 2 * 6> anchors{};
  // The array has room for both voices plus six gaps on each side of the melody. A gap table with
  // more than six entries would need a larger array.
  std::size_t anchor_count = 0;
  anchors[anchor_count++] = own;
  anchors[anchor_count++] = other;
  for (const double g : table) anchors[anchor_count++] = melody + g;
  if (high)
    for (const double g : table) anchors[anchor_count++] = melody - g;
  const std::span<const double> anchor_span(anchors.data(), anchor_count);
  std::array<double, 12> classes{};
  std::size_t class_count = 0;
  for (const double pc : chord.pcs) {
    // A list of more than 12 classes does not fit; class_count then differs from its size, which
    // selects the plain loop below.
    if (class_count == classes.size()) break;
    classes[class_count++] = pitch_class(pc);
  }
  // Each anchor's octaves once: a repeated octave or class adds only values
  // already in, unless an anchor is NaN.
  if (class_count == chord.pcs.size() &&
      std::none_of(anchor_span.begin(), anchor_span.end(), [](double x) { return std::isnan(x); })) {
    // The radius of 2 matches the two octaves either way that octave_placements gives in the other
    // branch.
    built.add_octave_grid(anchor_span, std::span<const double>(classes.data(), class_count), 2);
  } else {
    for (const double anchor : anchor_span)
      for (const double pc : chord.pcs)
        for (const double x : octave_placements(pc, anchor)) built.add(x);
  }
  // The lower voice also gets root and fifth around typical distances over the melody, since it is
  // the voice whose penalty rewards these two classes.
  if (voice == PairVoice::Lower) {
    const double lower_anchors[] = {own, melody + 3, melody + 4, melody + 5, melody + 7, melody + 9};
    for (const std::optional<double>& tone : {chord.root, chord.fifth}) {
      if (!tone) continue;
      for (const double anchor : lower_anchors)
        for (const double x : octave_placements(*tone, anchor)) built.add(x);
    }
  }
  // Only the upper voice over a high melody may go into the extra octave.
  const double limit = voice == PairVoice::Upper && high ? limits.widenedCeiling : limits.ceiling;
  std::vector<std::pair<double, double>> kept;
  kept.reserve(built.items().size());
  for (const double x : built.items()) {
    // Drops pitches out of range and unisons with the melody; pitches below it survive only under
    // a high melody.
    if (!(limits.upperFloor <= x && x <= limit) || x == melody || (!high && !(x > melody))) continue;
    if (limits.scalePitchClasses && !contains(*limits.scalePitchClasses, pitch_class(x))) continue;
    kept.emplace_back(pool_sort_penalty(x, voice, high, melody, own, other, chord), x);
  }
  output_adapter_ranking::stable_sort_few_by_key_nan_last(kept,
                                                          [](const std::pair<double, double>& e) { return e.first; });
  std::vector<double> out;
  out.reserve(kept.size() + 1);
  for (const auto& [key, x] : kept) out.push_back(x);
  // Over a low melody, far candidates are removed if a nearer one exists: for melody 60 the upper
  // voice is held to 77 and the lower to 72. If all lie further off, they stay, so the filter
  // cannot empty the list.
  if (!high && melody <= 60) {
    const double reach = voice == PairVoice::Upper ? 17 : 12;
    if (std::any_of(out.begin(), out.end(), [&](double x) { return x - melody <= reach; }))
      std::erase_if(out, [&](double x) { return !(x - melody <= reach); });
  }
  // The cut must follow the sort, so that the 24 lowest penalties survive.
  if (out.size() > 24) out.resize(24);
  // The result is never empty, but this fallback has not passed the filters above, so callers must
  // still check range and order themselves.
  if (out.empty()) out.push_back(own);
  return out;
}

void admit_pair(const costs::PairLimits& limits, Pair pair, PairPool& pool, const PositionChordTones& chord,
                Pair current, double melody) {
  // Skips a known pair before pricing it. The pairs and costs lists grow together and must stay
  // parallel, since ordered_pairs reads both by one index.
  if (std::find(pool.pairs.begin(), pool.pairs.end(), pair) != pool.pairs.end()) return;
  costs::StackQuery q;
  q.a = pair.first;
  q.b = pair.second;
  q.currentLower = current.first;
  q.currentUpper = current.second;
  q.melody = melody;
  q.chordPcs = chord.pcs;
  q.root = chord.root;
  q.fifth = chord.fifth;
  // The query carries no previous pair: in the sequence search, motion between positions is priced
  // separately as a transition.
  const double cost = costs::pair_stack_cost(limits, q);
  if (!std::isfinite(cost)) return;
  pool.pairs.push_back(pair);
  pool.costs.push_back(cost);
}

// Sorts indices rather than the pool itself. Costs within 1e-6 count as equal; then the pair
// closer to the current one comes first, and after that the one admitted earlier.
std::vector<Pair> ordered_pairs(const PairPool& pool, Pair current, std::size_t keep) {
  std::vector<std::size_t> order(pool.pairs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto distance = [&](std::size_t i) {
    return std::fabs(pool.pairs[i].first - current.first) + std::fabs(pool.pairs[i].second - current.second);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const double diff = pool.costs[i] - pool.costs[j];
    if (std::fabs(diff) > 1e-6) return diff < 0;
    return distance(i) < distance(j);
  });
  std::vector<Pair> out;
  for (std::size_t k = 0; k < order.size() && k < keep; ++k) out.push_back(pool.pairs[order[k]]);
  return out;
}

bool sequence_path_accepts(double improvement) { return improvement >= 24; }

// A repair must pay for the disturbance. A saving of 14 is enough under a high melody but not
// under a normal one.
bool local_pair_accepts(double saving, bool high) { return saving >= (high ? 12 : 16); }

// Accepts scores up to 976. As each rank adds 1000, this mainly admits the first target class.
bool triad_completion_accepts(double score) { return score + 24 <= 1000; }

// Leaving a foreign tone is worth some cost: a move of at most 4 semitones is taken at any finite
// price, a longer one if it costs at most 18 more than staying.
bool chord_tone_move_accepts(double current_cost, double best_cost, double move) {
  return current_cost > best_cost + 1e-6 || move <= 4 || best_cost <= current_cost + 18;
}

bool repeated_upper_accepts(double best_value, double base) { return best_value + 24 <= base; }

// Re-voices the two voices above the melody as chord-tone pairs with smooth motion and sound spacing.
void run_output_adapter_basic_triads_2v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                           std::size_t voice_count,
                                                           const BasicTriads2vAboveCleanupArgs& args) {
  // An unset preset or placement also ends the pass, as it equals neither text.
  if (args.melodyNotes.empty() || args.preset != "basic-triads" || args.placement != "above") return;
  if (voice_count != 2 || voices.size() < 2 || args.chordStates.empty()) return;
  Pass pass{args, voices, {}, std::min(voices[0].notes.size(), voices[1].notes.size()), false};
  if (pass.n == 0) return;
  // What the pass weighs at each position counts against the request's work
  // budget before it runs (time per position over the time of a unit, measured
  // in bench/, BM_LongMelodies); past the budget it is left out.
  if (!work_count::charge(pass.n, 3600)) return;

  // The limits must be complete before the first step runs, because candidate pools, costs and the
  // high-melody test all read them.
  pass.limits.upperFloor = args.harmonyMinPitchUpper;
  pass.limits.ceiling = ceiling_of(args);
  pass.limits.widenedCeiling = pass.limits.ceiling + 12;
  // An empty scale is left unset, which means no restriction; an empty set would refuse all
  // pitches.
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double pc : *args.scalePitchClasses) add_unique(set, pitch_class(pc));
    pass.limits.scalePitchClasses = std::move(set);
  }
  pass.aligned = output_adapter_note_lookup::index_aligned(voices[0].notes, args.melodyNotes);

  // The order matters: the whole line is settled first, then single positions are repaired, and
  // the high-melody steps come after the general ones. order_step must stay last, because earlier
  // steps can leave crossed voices at positions they skip.
  sequence_step(pass);
  local_repair_step(pass);
  upper_softening_step(pass);
  triad_completion_step(pass);
  chord_tone_step(pass);
  revoicing_step(pass);
  if (pass.n >= 2) repeated_upper_step(pass);
  split_step(pass);
  compact_stack_step(pass);
  root_melody_step(pass);
  blocked_tone_step(pass);
  order_step(pass);
}

std::vector<output_adapter_types::OutputHarmonyVoice> basic_triads_2v_above_probe(
    const BasicTriads2vAboveProbeInput& input) {
  // Works on a copy, so the input stays unchanged and the result is returned by value.
  std::vector<output_adapter_types::OutputHarmonyVoice> voices = input.voices;
  std::vector<output_adapter_pass_values::FamilyChordState> states;
  // The arguments only borrow these states, so this vector has to live until the pass has
  // returned.
  for (const auto& s : input.chordStates) states.push_back({s.start, s.symbol, s.pitches});
  BasicTriads2vAboveCleanupArgs args;
  args.tonic = input.tonic;
  output_adapter_probe_inputs::view_probe_values(args, input);
  args.chordStates = states;
  if (input.chordPitchClassesByPosition)
    args.chordPitchClassesByPosition = std::span<const std::vector<double>>(*input.chordPitchClassesByPosition);
  if (input.chordRoots) args.chordRoots = std::span<const std::optional<double>>(*input.chordRoots);
  if (input.chordQualities) args.chordQualities = std::span<const std::optional<std::string>>(*input.chordQualities);
  args.rangeContext = output_adapter_probe_inputs::range_context_of(input);
  args.harmonyMinPitchUpper = input.harmonyMinPitchUpper;
  // The probe's minCeiling arrives as maxPitch, and the pass then uses the larger of it and the
  // range context's harmonyMaxAbove.
  args.maxPitch = input.minCeiling;
  // The voice count is taken from the input, so any number other than two comes back unchanged.
  run_output_adapter_basic_triads_2v_above_cleanup_pass(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup
