#pragma once
// What the three passes over stacks above the melody share: the melody pitch
// of a position, the triad in force at a time, the room above the melody and
// the flag that lets an upper voice sit at or below the melody.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"
#include "request/latest_begun.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_shared {

using Triad = std::array<double, 3>;  // root, third, fifth

// The arguments of the passes over stacks above the melody, borrowed for one
// call; only the two-above-one-below passes read melodyCoverage.
struct AboveStackPassArgs {
  std::optional<double> aboveVoiceCount;
  std::optional<double> tonic;
  std::span<const output_adapter_pass_values::ChordStateRecord> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  std::optional<std::string_view> preset;
  std::span<const types::Note> melodyNotes;
  std::optional<std::string_view> placement;
  std::optional<std::span<const double>> scalePitchClasses;
  double bassVoiceIdx = 0;
  double harmonyMinPitchBass = 0;
  double harmonyMinPitchUpper = 0;
  bool melodyCoverage = false;
};

struct AboveStackLookups {
  std::span<const types::Note> melody;
  std::span<const output_adapter_pass_values::ChordStateRecord> chords;
  double tonic = 0;
  std::vector<double> scale;  // distinct classes; empty: no scale test
  double ceiling = 0;         // the above-voice ceiling
  // Voice 0 has one note per melody note, note j with melody note j.
  bool aligned = true;
  // The chords by their positions, for triad_at.
  latest_begun::LatestBegunIndex<output_adapter_pass_values::ChordStateRecord> chord_times;

  AboveStackLookups(std::span<const types::Note> melody_notes,
                    std::span<const output_adapter_pass_values::ChordStateRecord> chord_states,
                    std::optional<double> key_tonic, std::optional<std::span<const double>> scale_pcs,
                    double above_ceiling, const std::vector<types::Note>& voice0);

  bool has_scale() const { return !scale.empty(); }
  bool in_scale(double pitch) const;
  // The melody pitch of position j whose voice-0 note starts at t.
  double melody_at(std::size_t j, double t) const;
  // The last chord starting by t + 0.01 whose symbol names a root and a quality.
  std::optional<Triad> triad_at(double t) const;
  // Whether an in-scale pitch lies above m and under the ceiling.
  bool room(double m) const;
  // Whether an upper voice at v may stand at or below melody pitch m.
  bool below_allowed(double v, double m) const;
};

// The lowest pitch the bass of a two-above-one-below stack may take under
// melody pitch m; above m = 54 the range's own floor.
inline double bass_floor(double m, double fallback) {
  return m <= 43 ? 29 : m <= 46 ? 31 : m <= 50 ? 33 : m <= 54 ? 34 : fallback;
}

// The two-above-one-below stacks (voice 0, voice 1 over the melody, voice 2
// the bass) share two cost terms: the order and closeness of the upper pair,
// and the texture score of an open stack around the melody.
double upper_pair_order_cost(double s0, double s1);
double open_stack_sophistication(const Triad& stack, std::span<const double> chord, std::span<const double> previous,
                                 double m);

// The searches over two-above-one-below stacks count `stacks` candidate
// stacks against the request's work budget before they weigh them (cost,
// transitions and refusal tests: a stack weighs as long as 30 units, measured
// in bench/, BM_LeapingMelodies); false once the budget is spent, and the
// search stops there (the request is then refused). Outside a request
// nothing is counted and the search runs.
bool weigh_stacks(std::size_t stacks);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_shared
