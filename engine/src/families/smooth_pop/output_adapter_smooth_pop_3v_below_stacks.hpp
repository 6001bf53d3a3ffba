#pragma once
// The three-note stacks under the melody that the smooth-pop passes with
// three voices below the melody re-choose: the pass context with the floor
// and ceiling of each voice role, the cost of one stack at one melody note,
// the motion cost between neighbouring stacks and their role signatures, the
// chord facts of a melody note, and the costs and tests of the local repairs.
//
// Voice 0 is the top of a stack, voice 1 the middle, voice 2 the bottom. A
// good stack is strictly descending and strictly under the melody pitch.
// Pitches are MIDI numbers as doubles and are never rounded.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

// Top, middle and bottom pitch; compared by exact equality.
using Stack = std::array<double, 3>;

// The context of one pass run, read only.
struct RangeCtx {
  std::optional<std::vector<double>> scalePitchClasses;  // distinct, first-seen order; absent for none
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::string placement;
  double voiceCount = 3;
  double harmonyMinPitchBass = 0;   // floor of the bottom voice
  double harmonyMinPitchUpper = 0;  // floor of the top and middle voices

  // The ceiling of the middle voice (role 1) or of the bottom (any other role).
  double below_max(int role, double melody) const;
};

// The context of a run over `args`.
RangeCtx make_range_ctx(const SmoothPop3vBelowFinalizationArgs& args);

// The distinct pitch classes of the list in first-seen order; absent for an
// absent or empty list.
std::optional<std::vector<double>> scale_set_of(std::optional<std::span<const double>> values);

// The floor of voice role 0, 1 or 2 under melody pitch `melody`: the base
// floor, lowered for low melodies. A NaN base floor stays NaN.
double role_floor(const RangeCtx& ctx, int role, double melody);
// The ceiling of a voice role: the below ceiling (with the bass ceiling for
// the bass voice), raised for melodies from 84 up, and never above melody - 1.
double role_ceiling(const RangeCtx& ctx, int role, double melody);

// Note i of voices 0, 1 and 2; an index outside a voice panics.
Stack stack_at(const Voices& voices, std::size_t i);
void write_stack(Voices& voices, std::size_t i, const Stack& stack);

// Whether the middle voice only doubles the melody's pitch class an octave or
// more below while top and bottom already hold two different chord tones.
bool has_redundant_middle_melody_shadow(const Stack& stack, std::span<const double> chord, std::optional<double> root,
                                        double melody);

// The cost of `stack` at a melody note (lower is better), moving from
// `reference`; adds 1 to work counter 5. Allocates nothing.
double score_stack(const RangeCtx& ctx, const Stack& stack, const Stack& reference, std::span<const double> chord,
                   std::optional<double> root, double melody, double start);

// The five octave candidates of pc(x) around anchor y, lowest first.
std::array<double, 5> candidate_pitches_for_pc(double x, double y);

// Candidate pitches for one role at one note, best first. Every pool keeps
// only pitches within the role's floor and ceiling, under the melody and, with
// a scale, in it.
// The general pool (at most 16); [cur] alone when nothing passes.
std::vector<double> build_candidate_pool(const RangeCtx& ctx, int role, std::span<const double> chord,
                                         std::optional<double> root, double cur, double melody);
std::vector<double> anchored_role_pool(const RangeCtx& ctx, int role, std::span<const double> classes,
                                       std::optional<double> root, double cur, double melody);
std::vector<double> interval_role_pool(const RangeCtx& ctx, int role, std::span<const double> classes, double cur,
                                       double melody);
// cur and its octaves; [cur] alone when nothing passes.
std::vector<double> octave_shift_pool(const RangeCtx& ctx, int role, double cur, double melody);
std::vector<double> single_pc_two_anchor_pool(const RangeCtx& ctx, int role, double x, double cur, double ref2,
                                              double melody);
std::vector<double> single_pc_role_pool(const RangeCtx& ctx, int role, double x, double cur, double melody);
std::vector<double> two_anchor_role_pool(const RangeCtx& ctx, int role, std::span<const double> classes, double cur,
                                         double ref2, double melody);

// What the exhaustive stack search of one note compares against.
struct StackSearchContext {
  const RangeCtx* ctx = nullptr;
  Stack reference{};
  double melody = 0;
  std::span<const double> chord;
  std::optional<double> root;
  double start = 0;
};

namespace per_note_repair_search {
// Extends `partial` (depth entries) by strictly descending pitches of the
// pools and keeps in best / best_cost the first stack cheaper than the best
// by more than 1e-6.
void recurse(std::size_t depth, const std::array<std::vector<double>, 3>& pools, Stack& partial,
             const StackSearchContext& context, Stack& best, double& best_cost);
}  // namespace per_note_repair_search

// The cheapest strictly descending stack of the pools at a note, or the
// reference stack itself when none is cheaper.
Stack search_best_stack(const std::array<std::vector<double>, 3>& pools, const StackSearchContext& context,
                        double& best_cost);

// The motion cost from stack a to stack b.
double score_sequence_transition(const Stack& a, const Stack& b);

// The pitch classes of the three voices relative to the root, "t/m/b".
std::string role_signature_text(const Stack& stack, double root);
// The top and middle voices' distances below the melody, "d0/d1".
std::string interval_signature_text(const Stack& stack, double melody);
// The role signature when the stack holds three distinct chord tones of a
// chord of three or more pitch classes with a known root.
std::optional<std::string> resolve_role_signature(const Stack& stack, std::span<const double> chord,
                                                  std::optional<double> root);
// The role signature when the root is known and the stack holds every chord
// pitch class.
std::optional<std::string> complete_stack_signature(const Stack& stack, std::span<const double> chord,
                                                    std::optional<double> root);

// The chord facts of one melody note.
struct ChordFacts {
  std::optional<double> root;
  std::vector<double> pcs;  // distinct pitch classes
};

// The chord facts of melody note `index` starting at `start`: the per-note
// lists of the arguments when they hold the note, else the latest chord state
// starting no later than start + 0.01.
ChordFacts chord_info_at(const SmoothPop3vBelowFinalizationArgs& args, std::size_t index, double start);

// Whether both lists hold the same pitch classes (as multisets).
bool same_pitch_class_content(std::span<const double> a, std::span<const double> b);
// Whether x lies a semitone class, or a tritone within 8 semitones, from a voice.
bool clashes_with_stack(const Stack& stack, double x);
// Whether the stack's chord tones, with the chord tones it may not use
// against the melody, make up the chord.
bool stack_covers_chord(const Stack& stack, std::span<const double> chord, double melody);
// Whether the bass moves away from a steady melody by a stretch.
bool is_bass_stretch_move(double previous_top, double previous_bottom, double top, double bottom,
                          double previous_melody, double melody);

// The cost of bottom pitch `bottom` under the upper voices of `upper`, whose
// third entry is the bottom's reference pitch.
double bottom_pitch_cost(double bottom, const Stack& upper, std::span<const double> chord, std::optional<double> root,
                         double melody);
// The cost of an ordered stack under the melody; infinite for any other.
double ordered_stack_cost(const Stack& stack, const Stack& reference, std::span<const double> chord,
                          std::optional<double> root, double melody);

// A melody note's facts as the repairs cost them.
struct NoteFacts {
  Stack reference{};
  std::span<const double> chord;
  std::optional<double> root;
  double melody = 0;
  double start = 0;
};

// The cost of stacks s1 and s2 at two neighbouring notes, with the stacks
// around them when given.
double stack_pair_cost(const RangeCtx& ctx, const Stack& s1, const Stack& s2, const NoteFacts& note1,
                       const NoteFacts& note2, const std::optional<Stack>& before, const std::optional<Stack>& after);

// What a complete-stack search compares its candidates against.
struct CompleteStackContext {
  const RangeCtx* ctx = nullptr;
  NoteFacts note;
  Stack previous{};
  double previousMelody = 0;
  std::optional<Stack> next;
  double referenceCost = 0;
};

// Keeps `candidate` in `kept` when it holds three distinct chord tones, does
// not stretch the bass, and beats the kept cost by more than 48.
void consider_complete_stack(const Stack& candidate, const CompleteStackContext& context, Stack& kept,
                             double& kept_cost);

// One melody note that takes part in a sequence run of the below
// finalization.
struct SequenceRecord {
  std::optional<double> root;
  std::vector<double> chord;
  std::vector<Stack> candidates;
  std::optional<std::string> signature;  // of the stored stack
  std::size_t index = 0;
  double melody = 0;
  double start = 0;
  Stack stack{};  // the stored stack
};

// The node and transition costs of the three sequence runs over the records
// (the plain run, the role-signature run and the interval-signature run). A
// candidate value is an index into a record's candidates; NaN stands for its
// stored stack. The records must outlive the costs and stay as they are.
class SequenceRunCosts {
 public:
  SequenceRunCosts(const RangeCtx& ctx, const std::vector<SequenceRecord>& records) : ctx_(ctx), records_(records) {}

  Stack stack_of(std::size_t p, double value) const;
  // score_stack of s against record p's stored stack.
  double base(std::size_t p, const Stack& s) const;
  double below_stack_node_cost(std::size_t p, double value) const;
  double below_stack_transition_cost(std::size_t p, std::size_t q, double a, double b) const;
  double role_signature_node_cost(std::size_t p, double value) const;
  double role_signature_transition_cost(std::size_t p, std::size_t q, double a, double b) const;
  double interval_signature_node_cost(std::size_t p, double value) const;
  double interval_signature_transition_cost(std::size_t p, std::size_t q, double a, double b) const;
  // For the interval-signature run: which records hold the chord of the one
  // before, and the bass anchor.
  void set_interval_run(std::vector<bool> held, double anchor);

 private:
  bool same_chord_of(std::size_t p, std::size_t q) const;
  const std::string& interval_text(std::size_t p, double value) const;
  const std::optional<std::string>& role_signature(std::size_t p, double value) const;

  const RangeCtx& ctx_;
  const std::vector<SequenceRecord>& records_;
  std::vector<bool> held_;
  double anchor_ = 0;
  mutable detail::CandidateMemo<std::string> interval_texts_;
  mutable detail::CandidateMemo<std::optional<std::string>> role_signatures_;
  mutable detail::NextStepMemo same_next_;
};

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
