#pragma once
// Repairs the stacks above the melody note by note.
// Each pass tests by itself whether it applies and leaves the voices
// unchanged otherwise.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_pass_values.hpp"
#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_types.hpp"
#include "families/basic_triads/output_adapter_basic_triads_3v_above_shared.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cleanup {

// The pass's arguments, borrowed for one call.
using BasicTriads3vAboveCleanupArgs = output_adapter_basic_triads_3v_above_shared::AboveStackPassArgs;

// The inputs of the stack cost at one position.
struct AboveStackPosition {
  std::vector<double> cur;  // the stack on entry, voice 0 first
  double m = 0;             // melody pitch
  std::optional<std::array<double, 3>> chord;  // root, third, fifth classes
  bool low = false;                            // some voice of cur at or below m
  std::vector<double> others;                  // pitches of the voices outside the stack
  std::span<const double> scale;               // empty: no scale test
};

// Complete stacks one position's search scores at most; it keeps the best so far.
inline constexpr std::size_t kStackSearchBudget = 50'000;

// Cost of stack s (as many pitches as cur) against cur; lower is better.
double above_stack_cost(std::span<const double> s, const AboveStackPosition& pos);

// Whether the best stack saves enough over the current one: 24 when a voice
// stands at or below the melody, else 30.
bool above_stack_accepts(double current_cost, double best_cost, bool low);

// Ranking key of candidate x of stack voice `voice` of k, current pitch c0.
double above_candidate_rank(double x, double c0, double m, std::size_t voice, std::size_t k, bool below);

// Depth-first over every strictly ascending stack drawn from the lists, one
// per stack voice; a stack cheaper than best_cost by more than 1e-6 becomes
// the best. Returns the number of complete stacks scored.
std::size_t search_above_stacks(std::vector<double>& best, double& best_cost,
                                const std::vector<std::vector<double>>& lists, const AboveStackPosition& pos);

// Repairs the stacks above the melody note by note.
void run_output_adapter_basic_triads_3v_above_cleanup_pass(
    std::vector<output_adapter_types::OutputHarmonyVoice>& voices, std::size_t voice_count,
    const BasicTriads3vAboveCleanupArgs& args);

}  // namespace harmony_core::engine::output_adapter_basic_triads_3v_above_cleanup
