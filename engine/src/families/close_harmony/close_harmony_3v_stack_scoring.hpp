#pragma once
// Scoring shared by the "close-harmony" three-voice passes.
//
// Above the melody: the stack cost that ranks whole candidate stacks (each
// evaluation advances work counter 7), its score-once ranking, and the
// per-voice pitch keys that order each voice's candidate list before stacks
// are built from it.
//
// One voice above, two below: the keys that order a voice's close and wide
// candidate lists, and the orderings that keep their heads.
//
// Pitches are MIDI note numbers in doubles; a pitch class keeps its fraction
// (((x mod 12) + 12) mod 12 with the remainder taking the sign of x). Every
// ordering here is a stable ascending sort: an entry goes before another only
// when its key is strictly less, so equal keys keep the listed order. A NaN
// key is a broken invariant.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/pitch_slots.hpp"

namespace harmony_core::engine::close_harmony_3v_stack_scoring {

// Voices 0 (top), 1 and 2 (lowest) of one position.
using Stack3 = std::array<double, 3>;

// What is fixed while one position's stacks above the melody are ranked.
struct Close3vAboveStackContext {
  double melody = 0;
  Stack3 current{};          // the voices' pitches before re-voicing
  bool nearCeiling = false;  // melody or lowest voice within 7 of the above ceiling
  // Root, third, fifth of the chord sounding there; absent when no chord is known.
  std::optional<std::span<const double>> chordTriad;
  // Distinct scale pitch classes; absent when the request has none.
  std::optional<std::span<const double>> scaleSet;
};

// The near-ceiling flag of a position: the melody or the lowest voice lies
// within 7 semitones of the above ceiling `ceiling`.
bool close_3v_above_near_ceiling(double ceiling, double melody, double lowest);

// Cost of a stack above the melody, lower is better; may fall below zero.
// Adds one to work counter 7.
double close_3v_above_stack_cost(const Stack3& stack, const Close3vAboveStackContext& context);

// What one voice of a stack above the melody adds to its cost: its pitch
// class and the amounts the cost adds for it, in the order it adds them.
struct Close3vAboveVoiceTerms {
  double pc = 0;
  std::array<double, 11> amounts{};
  std::size_t count = 0;
};

// close_3v_above_stack_cost's answers at one position: each voice's terms are
// worked out once per pitch and summed in the cost's order, so every answer is
// the cost's to the bit. Each call adds one to work counter 7. The context
// must outlive the scorer.
class Close3vAboveScorer {
 public:
  explicit Close3vAboveScorer(const Close3vAboveStackContext& context);
  double operator()(const Stack3& stack) const;

 private:
  using Slots = pitch_slots::PitchSlots<Close3vAboveVoiceTerms, 3>;
  const Close3vAboveStackContext& context_;
  mutable Slots made_;  // each voice's terms per pitch, made when first asked
};

// Sorts a position's candidate stacks into ascending cost, stably, costing
// each distinct stack once; the work counters end as if every comparison had
// costed both stacks afresh.
void rank_close_3v_above_stacks(std::vector<Stack3>& stacks, const Close3vAboveStackContext& context);

// Key of a candidate pitch of voice `voice` for the stack cleanup above the
// melody (lists cut to 20). `chordTriad` is read only when `chordKnown`.
double close_3v_above_voice_pitch_key(double pitch, std::size_t voice, double current, double melody, bool nearCeiling,
                                      std::span<const double> chordTriad, bool chordKnown);

// Key of a candidate pitch of voice `voice` for the re-voicing under the
// melody (lists cut to 18); voices past 2 use voice 2's gaps.
double close_3v_above_overflow_pitch_key(double pitch, std::size_t voice, double current, double melody,
                                         std::span<const double> chordTriad, bool chordKnown);

// Key of a candidate pitch of voice `voice` for the final scale cleanup.
double close_3v_above_final_scale_pitch_key(double pitch, std::size_t voice, double current, double melody);

// The final scale cleanup's candidate list of voice 0, 1 or 2: at most 18
// pitches above the melody, within [floor, ceiling], on the scale, in key order.
std::vector<double> close_3v_above_final_scale_voice_candidates(
    std::size_t voice, double current, double melody,
    const output_adapter_range_policy::OutputAdapterRangeContext& range, double floor,
    std::span<const double> scaleSet);

// Sorts `pitches` stably by ascending `key` and keeps the first `keep`.
void order_and_cut(std::vector<double>& pitches, std::size_t keep, const std::function<double(double)>& key);

// One voice above the melody (voice 0), two below (1 above 2).
// Close key of candidate `pitch` of voice `voice` whose current pitch is
// `current`: motion, fit to the voice's preferred distances from the
// melody, chord tone, root (voice 2) and nearness to the melody.
double close_3v_both_close_candidate_key(double pitch, std::size_t voice, double current, double melody,
                                         std::span<const double> chordPcs, std::optional<double> rootPc);
// Wide key: the same kinds of terms over the wider distance table.
double close_3v_both_wide_candidate_key(double pitch, std::size_t voice, double current, double melody,
                                        std::span<const double> chordPcs);

// The close list ordered by the close key, cut to 16.
std::vector<double> order_close_3v_both_close_candidates(std::vector<double> list, std::size_t voice, double current,
                                                         double melody, std::span<const double> chordPcs,
                                                         std::optional<double> rootPc);
// The wide list ordered by the wide key, cut to 20 (voices 0, 1) or 18 (voice 2).
std::vector<double> order_close_3v_both_wide_candidates(std::vector<double> list, std::size_t voice, double current,
                                                        double melody, std::span<const double> chordPcs);

// Preferred distances from the melody of the close and wide lists of voice 0, 1, 2.
std::span<const double> close_3v_both_close_targets(std::size_t voice);
std::span<const double> close_3v_both_wide_targets(std::size_t voice);

}  // namespace harmony_core::engine::close_harmony_3v_stack_scoring
