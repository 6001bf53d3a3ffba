#pragma once
// Re-chooses both voices below the melody from sixth-based candidate sets.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "families/intervals/final_pass_simple_harmony_6ths_1v_below.hpp"

namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below {

// Re-chooses both voices below the melody from sixth-based candidate sets.
void apply_simple_harmony_6ths_2v_below_final_pass_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs& args);

// The pass's lookups and costs, open to its tests.

using Pair = std::pair<double, double>;  // (upper, lower)
using Args = final_pass_simple_harmony_6ths_1v_below::SimpleHarmony6thsBelowArgs;

// The chord in force at t: root and fifth when its symbol names them.
struct SixthsBelowChord {
  std::optional<double> root;
  std::optional<double> fifth;
  std::vector<double> pcs;
};
SixthsBelowChord sixths_pair_below_chord_at(std::span<const output_adapter_chord_metadata::MetaChordState> states,
                                            std::optional<double> tonic, double t);

// The floor of voice 0 (upper) or 1 (lower) under melody pitch m.
double sixths_pair_below_floor(const Args& args, int voice, double m);

// Up to 16 candidate pitches of one voice, best first.
std::vector<double> sixths_pair_below_voice_candidates(const Args& args, int voice, const SixthsBelowChord& chord,
                                                       double current, double m);
double sixths_pair_below_voice_key(int voice, double current, double m, const SixthsBelowChord& chord, double x);

// The local repair's cost of (x, y) against the present pair at start s.
double sixths_pair_below_local_cost(const Args& args, const SixthsBelowChord& chord, const Pair& present, double m,
                                    double s, double x, double y);

// The sequence choice's node and transition costs.
double sixths_pair_below_node_cost(const Args& args, const Pair& pair, const Pair& reference,
                                   std::span<const double> chord_pcs, bool structured, double m, double s);
double sixths_pair_below_transition_cost(const Pair& from, const Pair& to);

// Without a hard fault, the local repair writes its pair only when it costs at
// least 16 less; the sequence choice (voices in range) needs a gain of at least 10.
bool local_repair_pays(double present, double best);
bool adopts_sequence(double improvement);

}  // namespace harmony_core::engine::final_pass_simple_harmony_6ths_2v_below
