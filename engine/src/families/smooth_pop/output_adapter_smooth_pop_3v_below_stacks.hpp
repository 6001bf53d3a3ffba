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
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/latest_started.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/pitch_slots.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/smooth_pop/output_adapter_smooth_pop_3v_below_finalization.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {

using Voices = std::vector<output_adapter_types::OutputHarmonyVoice>;

// Top, middle and bottom pitch; compared by exact equality.
using Stack = std::array<double, 3>;

class ChordFactsTable;

// The context of one pass run, read only.
struct RangeCtx {
  std::optional<std::vector<double>> scalePitchClasses;  // distinct, first-seen order; absent for none
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::string placement;
  double voiceCount = 3;
  double harmonyMinPitchBass = 0;   // floor of the bottom voice
  double harmonyMinPitchUpper = 0;  // floor of the top and middle voices
  // The run's chord facts per note, when the run made them; else each lookup
  // walks the chord states.
  const ChordFactsTable* chordFacts = nullptr;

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

// The places of the `count` smallest of `keys`, in the order a stable sort by
// key gives them (fewer when there are fewer keys).
std::vector<std::size_t> stable_smallest(std::span<const double> keys, std::size_t count);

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

// What one voice of a stack adds to its score: the voice's pitch class,
// whether it is a chord tone, and the amounts the score adds for it, in the
// order it adds them.
struct VoiceTerms {
  double pc = 0;
  bool inChord = false;
  std::uint64_t chordTones = 0;  // bit j: the class is chord entry j (for chords of up to 64 entries)
  std::array<double, 12> amounts{};
  std::size_t count = 0;
};

// score_stack's answers at one note moving from one reference stack: each
// voice's terms are worked out once per pitch (the searches try every stack
// of a few pitches per voice) and summed in score_stack's order, so every
// answer is score_stack's to the bit. Each call adds 1 to work counter 5.
class StackScorer {
 public:
  StackScorer(const RangeCtx& ctx, const Stack& reference, std::span<const double> chord, std::optional<double> root,
              double melody, double start);
  double operator()(const Stack& stack) const;
  // The terms of voice `voice` at each of `pitches`, and the score of a
  // stack whose voices have the given terms: what the searches over a few
  // pitches per voice use.
  std::vector<VoiceTerms> terms_of(std::size_t voice, std::span<const double> pitches) const;
  double operator()(const std::array<const VoiceTerms*, 3>& terms, const Stack& stack) const;

 private:
  using Slots = pitch_slots::PitchSlots<VoiceTerms, 3>;

  const RangeCtx* ctx_;
  Stack reference_;
  std::span<const double> chord_;
  std::optional<double> root_;
  double melody_;
  double melody_class_;
  bool strong_;
  mutable Slots made_;  // each voice's terms per pitch, made when first asked
};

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

// Appends every strictly descending stack of the pools (top pitch first,
// then middle, then bottom, each in pool order) that `keep` keeps to
// `stacks` and its score to `costs`, each counted once on work counter 5.
template <class Keep>
void score_descending_stacks(const StackScorer& score, const std::array<std::vector<double>, 3>& pools,
                             std::vector<Stack>& stacks, std::vector<double>& costs, Keep keep) {
  std::array<std::vector<VoiceTerms>, 3> terms;
  for (std::size_t v = 0; v < 3; ++v) terms[v] = score.terms_of(v, pools[v]);
  for (std::size_t i = 0; i < pools[0].size(); ++i) {
    const double a = pools[0][i];
    for (std::size_t j = 0; j < pools[1].size(); ++j) {
      const double b = pools[1][j];
      if (!(b < a)) continue;
      for (std::size_t k = 0; k < pools[2].size(); ++k) {
        const double x = pools[2][k];
        if (!(x < b)) continue;
        const Stack stack = {a, b, x};
        if (!keep(stack)) continue;
        stacks.push_back(stack);
        costs.push_back(score({&terms[0][i], &terms[1][j], &terms[2][k]}, stack));
      }
    }
  }
}
void score_descending_stacks(const StackScorer& score, const std::array<std::vector<double>, 3>& pools,
                             std::vector<Stack>& stacks, std::vector<double>& costs);

// What the exhaustive search of one note found: the cheapest stack (the
// reference itself when none is cheaper) and its cost, the reference's cost,
// and every stack it tried with its cost, in the order tried.
struct StackSearch {
  Stack best{};
  double bestCost = 0;
  double referenceCost = 0;
  std::vector<Stack> tried;
  std::vector<double> costs;
};

// The search over every strictly descending stack of the pools at a note:
// the stacks are tried top pitch first, then middle, then bottom, each in
// pool order, and the first one cheaper than the best by more than 1e-6 is
// kept. The reference and every tried stack count once on work counter 5.
StackSearch search_best_stack(const std::array<std::vector<double>, 3>& pools, const StackSearchContext& context);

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

// chord_info_at's answers for one argument record, each chord state read
// once; a lookup past the per-note lists is a binary search when the states'
// starts ascend, else chord_info_at's walk. The arguments must outlive the
// table and stay unchanged.
class ChordFactsTable {
 public:
  explicit ChordFactsTable(const SmoothPop3vBelowFinalizationArgs& args);
  ChordFacts at(std::size_t index, double start) const;

 private:
  const SmoothPop3vBelowFinalizationArgs* args_;
  std::vector<std::optional<ChordFacts>> yields_;  // what each state yields, if anything
  latest_started::LatestStarted latest_;
};

// The chord facts of melody note `index`: from the context's table when it
// has one, else chord_info_at.
ChordFacts chord_facts_at(const RangeCtx& ctx, const SmoothPop3vBelowFinalizationArgs& args, std::size_t index,
                          double start);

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
  // The texts the costs compare stand for numbers, equal for equal texts:
  // each text is made once per candidate and compared as a number.
  static constexpr int kNoText = -1;
  int text_number(const std::string& text) const;
  int text_number(const std::optional<std::string>& text) const;
  int interval_text(std::size_t p, double value) const;
  int role_signature(std::size_t p, double value) const;
  // The role signature stored with record p.
  int stored_signature(std::size_t p) const;

  const RangeCtx& ctx_;
  const std::vector<SequenceRecord>& records_;
  std::vector<bool> held_;
  double anchor_ = 0;
  mutable std::map<std::string, int> texts_;
  mutable detail::CandidateMemo<int> interval_texts_;
  mutable detail::CandidateMemo<int> role_signatures_;
  mutable std::vector<std::optional<int>> stored_signatures_;
  mutable detail::NextStepMemo same_next_;
  mutable std::vector<std::optional<StackScorer>> scorers_;  // each record's, made when first asked
};

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
