#pragma once
// Re-chooses the three-voice stacks below the melody. Smooths the transitions of the three voices below the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/latest_started.hpp"
#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization {

// The pass's arguments, borrowed for one call.
struct SmoothPop3vBelowFinalizationArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::optional<std::string_view> placement;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  std::optional<std::span<const std::vector<double>>> chordPitchClassesByPosition;
  std::optional<std::span<const std::optional<double>>> chordRoots;
  std::optional<std::span<const std::optional<std::string>>> chordQualities;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
};

struct RangeCtx;

// Three note-by-note repairs of the below pass, in the order it runs them
// over the first `n` notes of the three voices: a doubled pitch class while
// a chord tone is missing (then voices a semitone off the melody), a middle
// voice that only shadows the melody, and a bottom doubling the melody.
void repair_doubled_roles_and_melody_semitones(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                               const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                                               std::size_t n);
void repair_middle_shadows(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                           const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx, std::size_t n);
void repair_bottoms_doubling_the_melody(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                        const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                                        std::size_t n);

// The pair repairs (a stretched bass under a steady melody, a repeated melody
// note) and the completion repairs that close the below pass.
void repair_stretched_and_repeated_pairs(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                         const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx,
                                         std::size_t n);
void complete_stacks(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                     const SmoothPop3vBelowFinalizationArgs& args, const RangeCtx& ctx, std::size_t n);

// Whether the per-note repair writes a searched stack: it must save 25.
bool saves_enough_to_write(double old_cost, double new_cost);

// Re-chooses the three-voice stacks below the melody.
void run_output_adapter_smooth_pop_3v_below_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vBelowFinalizationArgs& args);

// The context of the transition pass: scale set, range context and floors.
struct TransitionContext {
  std::optional<std::vector<double>> scale;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double harmonyMinPitchUpper = 0;
  double harmonyMinPitchBass = 0;
};

// The floor of role 0, 1 or 2 in the transition pass: fixed under low melodies.
double transition_floor(const TransitionContext& ctx, int role, double melody);
// The chord pitch classes in force at time t: the latest chord state starting
// no later than t + 0.01 that yields some (its symbol's triad, else its own).
std::optional<std::vector<double>> chord_pcs_at_time(
    std::span<const output_adapter_chord_metadata::MetaChordState> states, std::optional<double> tonic, double t);
// chord_pcs_at_time's answers for one list of chord states, each state read
// once; a lookup is a binary search when the starts ascend, else the walk.
// The list must outlive the table and stay unchanged.
class ChordPcsTable {
 public:
  ChordPcsTable(std::span<const output_adapter_chord_metadata::MetaChordState> states, std::optional<double> tonic);
  std::optional<std::vector<double>> at(double t) const;

 private:
  std::span<const output_adapter_chord_metadata::MetaChordState> states_;
  std::optional<double> tonic_;
  std::vector<std::optional<std::vector<double>>> yields_;  // what each state yields, if anything
  latest_started::LatestStarted latest_;
};
// The ranking key of a role's candidate pitch x around its current pitch c.
double transition_candidate_cost(int role, double x, double c, double melody, std::optional<double> prev,
                                 std::optional<double> next);
// At most ten pitches for one role at one note, cheapest first.
std::vector<double> transition_voice_candidates(const TransitionContext& ctx, int role, double c, double melody,
                                                std::optional<double> prev, std::optional<double> next,
                                                const std::optional<std::vector<double>>& chord);
bool is_middle_melody_shadow(const std::array<double, 3>& stack, const std::optional<std::vector<double>>& chord,
                             double melody);
// The cost of a stack at a note moving from `reference` between its
// neighbours; infinite for a stack out of order, range or scale.
double transition_stack_cost(const TransitionContext& ctx, const std::array<double, 3>& stack,
                             const std::array<double, 3>& reference, const std::optional<std::vector<double>>& chord,
                             const std::optional<std::array<double, 3>>& prev,
                             const std::optional<std::array<double, 3>>& next, double melody);
// Whether a sweep replaces the standing stack: it must save 12.
bool transition_saves_enough(double standing_cost, double best_cost);
// The cost of a settled stack near `settled`; infinite when not valid.
double settled_stack_cost(const std::array<double, 3>& stack, double melody,
                          const std::optional<std::vector<double>>& chord, const std::array<double, 3>& settled);
// A stack in register order, under the melody, above the floors and on the
// scale, repaired voice by voice when still not valid.
std::array<double, 3> settle_stack(const TransitionContext& ctx, const std::array<double, 3>& current, double melody,
                                   const std::optional<std::vector<double>>& chord);

// Smooths the transitions of the three voices below the melody.
void run_output_adapter_smooth_pop_3v_below_transition_finalization_passes(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const SmoothPop3vBelowFinalizationArgs& args);

namespace detail {

// What one pure function of a candidate's stack gives, made once per
// candidate of a record (the record's own stack for a NaN value): the
// records stay as they are while the costs that hold this live.
template <class T>
class CandidateMemo {
 public:
  template <class Records, class Make>
  const T& get(const Records& records, std::size_t p, double value, Make make) {
    const auto& r = records.at(p);
    if (rows_.size() < records.size()) rows_.resize(records.size());
    auto& row = rows_[p];
    if (row.empty()) row.resize(r.candidates.size() + 1);
    std::size_t slot = r.candidates.size();
    if (!std::isnan(value)) {
      slot = static_cast<std::size_t>(value);
      if (slot >= r.candidates.size()) (void)r.candidates.at(slot);  // out of range: throws as the stack lookup does
    }
    auto& cell = row[slot];
    if (!cell) cell.emplace(make());
    return *cell;
  }

 private:
  std::vector<std::vector<std::optional<T>>> rows_;
};

// A yes/no fact of each of n records and the next one, worked out once per
// record.
class NextStepMemo {
 public:
  template <class Fact>
  bool get(std::size_t n, std::size_t p, Fact fact) {
    if (known_.size() < n) known_.resize(n, kUnknown);
    signed char& known = known_.at(p);
    if (known == kUnknown) known = fact() ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr signed char kUnknown = -1;
  std::vector<signed char> known_;
};

}  // namespace detail

}  // namespace harmony_core::engine::output_adapter_smooth_pop_3v_below_finalization
