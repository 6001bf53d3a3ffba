#pragma once
// Final cleanup of the three-voice stack below the melody.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "adapter/output_adapter_chord_metadata.hpp"
#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_search_memo.hpp"
#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup {

// Three pitches under the melody, voice 0 (the highest) first.
using Stack = std::array<double, 3>;

// The stacks the pass chose, kept across its positions and calls in one
// run: a search given the same stack, melody, chord, scale and pitch bounds
// as one before (a repeated phrase, or a stack a later call finds again)
// decides the same without being run. It holds the stack taken, or none for
// the stack kept.
using BelowStackMemo = output_adapter_search_memo::SearchMemo<std::optional<Stack>>;

// The pass's arguments, borrowed for one call.
struct BasicTriads3vBelowFinalStackCleanupArgs {
  std::optional<double> tonic;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  std::span<const types::Note> melodyNotes;
  std::optional<std::span<const double>> scalePitchClasses;
  output_adapter_pass_values::NoteStartFn noteStart;
  output_adapter_pass_values::VoiceCeilingTextFn voiceCeilingCallback;
  double harmonyMinPitchBassStrictTriads = 0;
  double harmonyMinPitchUpper = 0;
  // The choices of earlier calls in the same run, when the caller keeps them.
  BelowStackMemo* memo = nullptr;
};

// How a stack fails the fault list: a strict fault takes any cheaper stack,
// a soft one only a clearly cheaper one.
enum class BelowFault { None, Soft, Strict };

// The fault class of stack s under melody m with chord classes pcs (scale
// empty: no scale test).
BelowFault classify_below_stack(const Stack& s, double m, std::span<const double> pcs, std::span<const double> scale);

// A floor under every score the stack sophistication gives a three-note stack
// here (its rewards that can come together reach -41 with the third in, -40
// without it); the stack search skips a stack whose other costs leave it no
// chance even with this score.
inline constexpr double kStackSophisticationFloor = -46;

// The cost of candidate c against the position's stack p; lower is better.
double final_stack_cost(const Stack& c, const Stack& p, double m, std::span<const double> pcs,
                        std::optional<double> root, std::optional<double> fifth, std::span<const double> scale);

// A floor under final_stack_cost of every stack {c0, c1, x} against p (x
// any lower pitch): the search skips the lowest voice's pitches for a top
// pair whose floor leaves it no chance. NaN when a term is NaN.
double upper_pair_cost_floor(double c0, double c1, const Stack& p, double m, std::span<const double> pcs,
                             std::optional<double> root, std::optional<double> fifth, std::span<const double> scale);

// The stack search of one position.
struct BelowStackChoice {
  Stack best;           // the current stack unless one is cheaper by more than 1e-6
  double cost = 0;      // final_stack_cost of best
  double current_cost = 0;
};

// The cheapest stack {x0, x1, x2} with xk from lists[k], strictly falling
// under the melody m, by final_stack_cost against the current stack `cur`;
// the first one found among stacks within 1e-6 of each other.
BelowStackChoice cheapest_below_stack(const std::array<std::vector<double>, 3>& lists, const Stack& cur, double m,
                                      std::span<const double> pcs, std::optional<double> root,
                                      std::optional<double> fifth, std::span<const double> scale);

// Whether a position with this fault takes a stack cheaper by `gain`: any
// gain for a strict fault, 16 (melody at or below 52) or 18 for a soft one.
bool below_stack_accepts(BelowFault fault, double gain, double m);

// Final cleanup of the three-voice stack below the melody.
void run_output_adapter_basic_triads_3v_below_final_stack_cleanup(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vBelowFinalStackCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_below_stack_cleanup
