#pragma once
// Scoring shared by the "close-harmony" three-voice passes.
//
// Above the melody: the stack cost that ranks whole candidate stacks (each
// evaluation advances work counter 7), its ranking, and the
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
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_range_policy.hpp"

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

// close_3v_above_stack_cost's answer without its count.
double close_3v_above_stack_cost_uncounted(const Stack3& stack, const Close3vAboveStackContext& context);

// close_3v_above_stack_cost's answers at one position for the stacks drawn
// from three candidate lists, voice 0's first: each voice's terms are worked
// out once per listed pitch, the running total over voices 0 and 1 once per
// pair of their pitches, and the tests on two voices once per pair; a stack's
// answer then adds the rest in the cost's own order, so every answer is the
// cost's to the bit. The context and the lists must outlive it unchanged.
class Close3vAboveListCosts {
 public:
  Close3vAboveListCosts(const Close3vAboveStackContext& context, const std::array<std::vector<double>, 3>& lists);
  // The cost of the stack {lists[0][i], lists[1][j], lists[2][k]}, counting
  // one on work counter 7 as close_3v_above_stack_cost does.
  double operator()(std::size_t i, std::size_t j, std::size_t k) const;
  // The same cost, not counted.
  double cost(std::size_t i, std::size_t j, std::size_t k) const;

 private:
  const Close3vAboveStackContext& context_;
  const std::array<std::vector<double>, 3>& lists_;
  bool priced_;  // the position prices a stack that lacks the chord's third
  std::array<std::vector<Close3vAboveVoiceTerms>, 3> terms_;
  std::array<std::vector<std::uint8_t>, 3> holds_;  // the listed pitch holds the third (only when priced)
  // The tests on each pair of voices (kNotMade until first asked), by place
  // in the upper voice's list times the lower list's length plus place in it.
  static constexpr std::uint16_t kNotMade = 0xFFFF;
  mutable std::vector<std::uint16_t> flags01_, flags02_, flags12_;
  // Over voices 0 and 1, placed as flags01_ and made with it: the running
  // total from 0, then (when priced) from the 1500 of a missing third.
  mutable std::array<std::vector<double>, 2> upper_totals_;
  std::uint16_t flags(std::vector<std::uint16_t>& made, std::size_t at, std::size_t hi, std::size_t a, std::size_t lo,
                      std::size_t b) const;
};

// The order of a position's candidate stacks by ascending cost, stably, given
// each one's cost; the work counters end as if every comparison had costed
// both stacks afresh (two units of counter 7 a comparison).
std::vector<std::size_t> rank_close_3v_above_costs(std::span<const double> costs);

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
