/*
 * Re-voices two harmony voices above the melody by choosing one pitch pair per note along the
 * whole line. build_states turns each note into a state with its melody pitch, chord, placement
 * mode and ranked candidate pairs; choose_path hands these to the sequence optimizer and writes
 * the result back if the gain is large enough. The later stages then work on the voices with the
 * same states. The states are built once from the incoming pitches, so their `current` pairs do
 * not follow the edits made afterwards.
 */
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "adapter/final_pass_sequence_optimizer.hpp"
#include "adapter/output_adapter_below_hotspot_guard.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_line_helpers.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_costs.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_pair_above_transition_repairs.hpp"
#include "request/score_once_sort.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition {

namespace {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

// Bounds the work per note, because the step cost may be asked for pairs of candidates from two
// states.
constexpr std::size_t kKeptCandidates = 30;

bool is(const std::optional<std::string_view>& text, std::string_view want) { return text && *text == want; }

// Pairs melody and harmony by index, and falls back to the nearest note in time once the melody
// has fewer notes. The lookup result is dereferenced unchecked, which relies on the entry function
// having returned early for an empty melody.
double melody_at(const SmoothPopPairAboveTransitionArgs& args, std::size_t i, double t) {
  if (i < args.melodyNotes.size()) return args.melodyNotes[i].pitch;
  return args.melodyNotes[*output_adapter_below_hotspot_guard::nearest_melody_note(args.melodyNotes, t)].pitch;
}

// Lists candidates for each voice separately, with the other voice's present pitch as partner,
// then combines them and ranks the combinations by pair cost.
std::vector<PitchPair> ranked_candidates(const TransitionFrame& f, const SequenceState& s, double ceiling,
                                         std::optional<double> prev_lower, std::optional<double> prev_upper) {
  const auto [lower, upper] = s.current;
  // Without chord tones there is nothing to rank by, so the present pair is the sole candidate and
  // the path cannot move this note.
  if (s.pcs.empty()) return {s.current};
  VoiceCandidateInput in;
  in.melody = s.melody;
  in.relaxed = s.relaxed;
  in.ceiling = ceiling;
  in.chord_pcs = s.pcs;
  in.role = PairRole::Lower;
  in.current = lower;
  in.partner = upper;
  in.previous = prev_lower;
  const std::vector<double> lows = transition_voice_candidates(f, in);
  in.role = PairRole::Upper;
  in.current = upper;
  in.partner = lower;
  in.previous = prev_upper;
  const std::vector<double> highs = transition_voice_candidates(f, in);
  std::vector<PitchPair> pairs = transition_pair_filter(lows, highs, s.melody, s.relaxed, s.pcs);
  // The filter can reject every combination, for instance when both voices offer just their
  // fallback pitch; the state must still hold one candidate.
  if (pairs.empty()) return {s.current};
  score_once_sort::score_once_sort(
      pairs, [&](const PitchPair& p) { return transition_pair_cost(f, s, p.first, p.second); },
      [](const PitchPair& p) { return std::vector<double>{p.first, p.second}; });
  if (pairs.size() > kKeptCandidates) pairs.resize(kKeptCandidates);
  // Putting the present pair back after the cut lets the path leave a note alone however badly it
  // ranks; a state can therefore hold 31 pairs.
  if (std::find(pairs.begin(), pairs.end(), s.current) == pairs.end()) pairs.push_back(s.current);
  return pairs;
}

// Takes the voices as const, so the previous pitches come from the incoming line and not from
// pairs chosen for earlier notes.
std::vector<SequenceState> build_states(const TransitionFrame& f, const Voices& voices, std::size_t n,
                                        const SmoothPopPairAboveTransitionArgs& args) {
  // The local copy lives as long as the lookup built from it.
  const std::vector<output_adapter_chord_metadata::MetaChordState> chords(args.chordStates.begin(),
                                                                          args.chordStates.end());
  const output_adapter_chord_metadata::ChordStateLookup lookup(chords);
  std::vector<SequenceState> states;
  states.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    SequenceState s;
    s.index = i;
    s.time = voices[0].notes[i].start;
    s.melody = melody_at(args, i, s.time);
    s.current = {voices[0].notes[i].pitch, voices[1].notes[i].pitch};
    auto info = output_adapter_chord_metadata::resolve_chord_info_at_time_or_index(lookup, i, s.time,
                                                                                   args.tonic.value_or(0));
    s.root = info.rootPc;
    s.third = info.thirdPc;
    s.fifth = info.fifthPc;
    s.pcs = std::move(info.pcs);
    // The order matters: the ceiling feeds the relaxed test, and ranked_candidates reads both
    // along with the melody, chord and current pair set above.
    const double ceiling = transition_pair_ceiling(f, s.melody, s.current.first, s.current.second);
    s.relaxed = transition_relaxed(f, s.melody, s.current.first, s.current.second, ceiling, s.pcs);
    std::optional<double> prev_lower, prev_upper;
    if (i > 0) {
      prev_lower = voices[0].notes[i - 1].pitch;
      prev_upper = voices[1].notes[i - 1].pitch;
    }
    s.candidates = ranked_candidates(f, s, ceiling, prev_lower, prev_upper);
    states.push_back(std::move(s));
  }
  return states;
}

// Writes the cheapest path through the candidate pairs when it beats the
// current voicing clearly.
void choose_path(const TransitionFrame& f, Voices& voices, const std::vector<SequenceState>& states) {
  // The optimizer handles plain numbers, so each candidate pair is represented by an index value,
  // which transition_state_pair turns back into two pitches.
  const auto values = output_adapter_smooth_pop_line_helpers::candidate_index_values(states);
  // NaN equals no index, so the current sequence passed in names none of the candidates.
  const std::vector<double> current(states.size(), std::numeric_limits<double>::quiet_NaN());
  const auto result = final_pass_sequence_optimizer::optimize_final_pass_sequence(
      values, current, [&](std::size_t i, double v) { return transition_node_cost(f, states, i, v); },
      [&](std::size_t p, std::size_t i, double pv, double v) { return transition_step_cost(f, states, p, i, pv, v); });
  // All or nothing: either the whole path is written or no note changes, since its step costs hold
  // only for the path as a unit.
  if (!result.bestPath || !transition_path_improves_enough(result.improvement)) return;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const auto [a, b] = transition_state_pair(states, i, (*result.bestPath)[i]);
    voices[0].notes[states[i].index].pitch = a;
    voices[1].notes[states[i].index].pitch = b;
  }
}

// Breaks parallel-third runs, rescues split pairs and smooths lower-voice
// octave leaps after the path has been written.
void run_later_stages(Voices& voices, const std::vector<SequenceState>& states, const TransitionFrame& f,
                      const SmoothPopPairAboveTransitionArgs& args) {
  // These stages run whether or not the path was adopted, and each works on what the one before
  // left in the voices, so reordering them can change the result.
  break_parallel_third_runs(voices, states, f, args.chordStates, args.tonic.value_or(0), args.rangeContext);
  rescue_split_pairs(voices, states, f);
  smooth_lower_octave_leaps(voices, states, f);
}

}  // namespace

// Re-voices the pair above the melody along the cheapest path of candidate pairs.
void run_output_adapter_smooth_pop_pair_above_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPopPairAboveTransitionArgs& args) {
  // The size check backs up voice_count, as the code below indexes voices 0 and 1 directly.
  if (voice_count != 2 || voices.size() < 2 || !is(args.preset, "smooth-pop-chords") ||
      !is(args.placement, "above") || args.melodyNotes.empty() || args.chordStates.empty())
    return;
  TransitionFrame f;
  f.scale = transition_scale_set(args.scalePitchClasses);
  f.harmonyMinPitchUpper = args.harmonyMinPitchUpper;
  f.baseCeiling = args.baseCeiling;
  f.adaptiveReference = args.adaptiveReference;
  // Notes beyond the end of the shorter voice have no partner and get no state.
  const std::size_t n = std::min(voices[0].notes.size(), voices[1].notes.size());
  const std::vector<SequenceState> states = build_states(f, voices, n, args);
  if (!states.empty()) choose_path(f, voices, states);
  run_later_stages(voices, states, f, args);
}

}  // namespace harmony_core::engine::output_adapter_smooth_pop_pair_above_transition
