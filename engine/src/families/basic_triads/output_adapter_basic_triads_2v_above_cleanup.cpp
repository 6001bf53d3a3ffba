#include "families/basic_triads/output_adapter_basic_triads_2v_above_cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_note_lookup.hpp"
#include "adapter/output_adapter_probe_inputs.hpp"
#include "adapter/pitch_arithmetic.hpp"
#include "tessiro/pending.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup {

namespace {

namespace costs = output_adapter_basic_triads_2v_above_costs;
using pitch_arithmetic::add_unique;
using pitch_arithmetic::contains;
using pitch_arithmetic::pitch_class;
using Pair = std::pair<double, double>;
using output_adapter_basic_triads_chord_lookup::from_pitches;
using output_adapter_basic_triads_chord_lookup::triad_from;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::span<const double> gap_table(PairVoice voice, bool high) {
  static constexpr double kLower[] = {3, 4, 5, 7, 8, 9};
  static constexpr double kUpper[] = {7, 9, 12, 15};
  static constexpr double kHigh[] = {4, 5, 7, 9, 12};
  if (high) return kHigh;
  return voice == PairVoice::Lower ? std::span<const double>(kLower) : std::span<const double>(kUpper);
}

double gap_error(double distance, PairVoice voice, bool high) {
  double best = kInf;
  for (const double g : gap_table(voice, high)) best = std::min(best, std::fabs(distance - g));
  return best;
}

double ceiling_of(const BasicTriads2vAboveCleanupArgs& args) {
  const double a = args.maxPitch;
  const double b = args.rangeContext.harmonyMaxAbove;
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

// One pass call: the limits and the melody pairing.
struct Pass {
  const BasicTriads2vAboveCleanupArgs& args;
  std::vector<output_adapter_types::OutputHarmonyVoice>& voices;
  costs::PairLimits limits;
  std::size_t n = 0;
  bool aligned = false;

  double time(std::size_t i) const { return voices[0].notes[i].start; }
  double melody(std::size_t i) const {
    return output_adapter_note_lookup::melody_partner_pitch(args.melodyNotes, aligned, i, time(i));
  }
  double& lower(std::size_t i) { return voices[0].notes[i].pitch; }
  double& upper(std::size_t i) { return voices[1].notes[i].pitch; }
  bool high(double m) const { return m > limits.ceiling - 9; }
};

// Re-chooses the whole sequence of pairs when the voices leap an octave or stand wide over a low melody.
void sequence_step(Pass& pass) {
  std::vector<costs::SeqState> states;
  std::vector<std::size_t> positions;
  std::optional<Pair> previous;
  for (std::size_t i = 0; i < pass.n; ++i) {
    const PositionChordTones chord = chord_tones_at(pass.args, i, pass.time(i));
    if (chord.pcs.empty()) continue;
    const double p0 = pass.lower(i);
    const double p1 = pass.upper(i);
    const double m = pass.melody(i);
    const double d0 = p0 - m;
    const double d1 = p1 - m;
    const bool leap = previous && (std::fabs(p0 - previous->first) >= 12 || std::fabs(p1 - previous->second) >= 12);
    bool crowded = false;
    bool wide = false;
    if (m <= pass.limits.ceiling - 9) {
      crowded = !contains(chord.pcs, pitch_class(m)) && (d0 <= 2 || d1 <= 2);
      wide = m <= 60 && (d0 > 12 || d1 > 17);
    }
    const bool off_chord = !contains(chord.pcs, pitch_class(p0)) || !contains(chord.pcs, pitch_class(p1));
    std::vector<double> lowers = voice_candidate_pool(pass.limits, PairVoice::Lower, chord, false, p0, p1, m);
    std::vector<double> uppers = voice_candidate_pool(pass.limits, PairVoice::Upper, chord, false, p1, p0, m);
    if (previous) {
      lowers.insert(lowers.end(), {previous->first, previous->first - 12, previous->first + 12});
      uppers.insert(uppers.end(), {previous->second, previous->second - 12, previous->second + 12});
    }
    PairPool pool;
    admit_pair(pass.limits, {p0, p1}, pool, chord, {p0, p1}, m);
    const bool search = p1 <= p0 || leap || wide || crowded || off_chord;
    if (search) {
      for (const double c0 : lowers) {
        if (!(c0 > m)) continue;
        for (const double c1 : uppers)
          if (c1 > c0 && c1 > m) admit_pair(pass.limits, {c0, c1}, pool, chord, {p0, p1}, m);
      }
    }
    const std::size_t keep = p1 <= p0 || wide || crowded || off_chord ? 32 : 16;
    std::vector<Pair> kept = ordered_pairs(pool, {p0, p1}, keep);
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
    states.push_back(std::move(state));
    positions.push_back(i);
  }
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
    std::vector<double> indices(s.pairs.size());
    std::iota(indices.begin(), indices.end(), 0.0);
    candidates.push_back(std::move(indices));
  }
  const std::vector<double> current(states.size(), std::numeric_limits<double>::quiet_NaN());
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      candidates, current,
      [&](std::size_t p, double x) { return costs::pair_node_cost(pass.limits, states, p, x); },
      [&](std::size_t p, std::size_t q, double x, double y) { return costs::pair_transition_cost(states, p, q, x, y); });
  if (!result.bestPath || !(result.improvement >= 24)) return;
  for (std::size_t j = 0; j < states.size(); ++j) {
    const Pair pair = states[j].pairs[static_cast<std::size_t>((*result.bestPath)[j])];
    pass.lower(positions[j]) = pair.first;
    pass.upper(positions[j]) = pair.second;
  }
}

// Repairs positions that stay faulty after the sequence step.
void local_repair_step(Pass&) { TSR_PENDING("local_repair_step"); }
// Softens a harsh upper voice under melodies from 79 to 84.
void upper_softening_step(Pass&) { TSR_PENDING("upper_softening_step"); }
// Completes a triad that misses a chord tone.
void triad_completion_step(Pass&) { TSR_PENDING("triad_completion_step"); }
// Snaps voices onto chord tones.
void chord_tone_step(Pass&) { TSR_PENDING("chord_tone_step"); }
// Re-voices positions that stay faulty.
void revoicing_step(Pass&) { TSR_PENDING("revoicing_step"); }
// Gives motion to an upper voice held over a melody step.
void repeated_upper_step(Pass&) { TSR_PENDING("repeated_upper_step"); }
// Places the lower voice below a high melody.
void split_step(Pass&) { TSR_PENDING("split_step"); }
// Widens a cramped stack under a high melody.
void compact_stack_step(Pass&) { TSR_PENDING("compact_stack_step"); }
// Fills third and fifth when the melody sits on the root and a voice doubles it.
void root_melody_step(Pass&) { TSR_PENDING("root_melody_step"); }
// Keeps the voices off classes the melody blocks.
void blocked_tone_step(Pass&) { TSR_PENDING("blocked_tone_step"); }
// Gives the lower pitch to the first voice at every position.
void order_step(Pass&) { TSR_PENDING("order_step"); }

}  // namespace

PositionChordTones chord_tones_at(const BasicTriads2vAboveCleanupArgs& args, std::size_t i, double t) {
  if (args.chordRoots && i < args.chordRoots->size() && (*args.chordRoots)[i]) {
    std::optional<std::string_view> quality;
    if (args.chordQualities && i < args.chordQualities->size() && (*args.chordQualities)[i])
      quality = *(*args.chordQualities)[i];
    return triad_from(pitch_class(*(*args.chordRoots)[i]), quality);
  }
  if (auto found = output_adapter_basic_triads_chord_lookup::chord_tones_from_states(args.chordStates,
                                                                                   args.tonic.value_or(0), t))
    return *found;
  if (args.chordPitchClassesByPosition && i < args.chordPitchClassesByPosition->size() &&
      !(*args.chordPitchClassesByPosition)[i].empty())
    return from_pitches((*args.chordPitchClassesByPosition)[i]);
  return {};
}

std::vector<double> octave_placements(double p, double r) {
  const double k = pitch_class(p);
  const double o = std::floor(r / 12);
  return {12 * (o - 2) + k, 12 * (o - 1) + k, 12 * o + k, 12 * (o + 1) + k, 12 * (o + 2) + k};
}

double pool_sort_penalty(double x, PairVoice voice, bool high, double melody, double own, double other,
                         const PositionChordTones& chord) {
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
  std::vector<double> built{own};
  for (const double k : {-24, -19, -17, -14, -12, -10, -9, -8, -7, -5, -4, -3, -2, -1,
                         1,   2,   3,   4,   5,   7,  8,  9,  10, 12, 14, 17, 19, 24})
    add_unique(built, own + k);
  for (const double g : table) {
    add_unique(built, melody + g);
    if (high) add_unique(built, melody - g);
  }
  const double sign = voice == PairVoice::Upper ? 1 : -1;
  for (const double k : {4, 5, 7, 8, 9, 12}) add_unique(built, other + sign * k);
  std::vector<double> anchors{own, other};
  for (const double g : table) anchors.push_back(melody + g);
  if (high)
    for (const double g : table) anchors.push_back(melody - g);
  for (const double anchor : anchors)
    for (const double pc : chord.pcs)
      for (const double x : octave_placements(pc, anchor)) add_unique(built, x);
  if (voice == PairVoice::Lower) {
    const double lower_anchors[] = {own, melody + 3, melody + 4, melody + 5, melody + 7, melody + 9};
    for (const std::optional<double>& tone : {chord.root, chord.fifth}) {
      if (!tone) continue;
      for (const double anchor : lower_anchors)
        for (const double x : octave_placements(*tone, anchor)) add_unique(built, x);
    }
  }
  const double limit = voice == PairVoice::Upper && high ? limits.widenedCeiling : limits.ceiling;
  std::vector<std::pair<double, double>> kept;
  for (const double x : built) {
    if (!(limits.upperFloor <= x && x <= limit) || x == melody || (!high && !(x > melody))) continue;
    if (limits.scalePitchClasses && !contains(*limits.scalePitchClasses, pitch_class(x))) continue;
    kept.emplace_back(pool_sort_penalty(x, voice, high, melody, own, other, chord), x);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) {
    if (std::isnan(x.first)) return false;
    return std::isnan(y.first) || x.first < y.first;
  });
  std::vector<double> out;
  for (const auto& [key, x] : kept) out.push_back(x);
  if (!high && melody <= 60) {
    const double reach = voice == PairVoice::Upper ? 17 : 12;
    std::vector<double> near;
    for (const double x : out)
      if (x - melody <= reach) near.push_back(x);
    if (!near.empty()) out = std::move(near);
  }
  if (out.size() > 24) out.resize(24);
  if (out.empty()) out.push_back(own);
  return out;
}

void admit_pair(const costs::PairLimits& limits, Pair pair, PairPool& pool, const PositionChordTones& chord,
                Pair current, double melody) {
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
  const double cost = costs::pair_stack_cost(limits, q);
  if (!std::isfinite(cost)) return;
  pool.pairs.push_back(pair);
  pool.costs.push_back(cost);
}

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

// Re-voices the two voices above the melody as chord-tone pairs with smooth motion and sound spacing.
void run_output_adapter_basic_triads_2v_above_cleanup_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                           std::size_t voice_count,
                                                           const BasicTriads2vAboveCleanupArgs& args) {
  if (args.melodyNotes.empty() || args.preset != "basic-triads" || args.placement != "above") return;
  if (voice_count != 2 || voices.size() < 2 || args.chordStates.empty()) return;
  Pass pass{args, voices, {}, std::min(voices[0].notes.size(), voices[1].notes.size()), false};
  if (pass.n == 0) return;
  pass.limits.upperFloor = args.harmonyMinPitchUpper;
  pass.limits.ceiling = ceiling_of(args);
  pass.limits.widenedCeiling = pass.limits.ceiling + 12;
  if (args.scalePitchClasses && !args.scalePitchClasses->empty()) {
    std::vector<double> set;
    for (const double pc : *args.scalePitchClasses) add_unique(set, pitch_class(pc));
    pass.limits.scalePitchClasses = std::move(set);
  }
  pass.aligned = output_adapter_note_lookup::index_aligned(voices[0].notes, args.melodyNotes);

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
  std::vector<output_adapter_types::OutputHarmonyVoice> voices = input.voices;
  std::vector<output_adapter_pass_values::FamilyChordState> states;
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
  args.maxPitch = input.minCeiling;
  run_output_adapter_basic_triads_2v_above_cleanup_pass(voices, voices.size(), args);
  return voices;
}

}  // namespace harmony_core::engine::output_adapter_basic_triads_2v_above_cleanup
