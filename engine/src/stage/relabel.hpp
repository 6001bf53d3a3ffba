#pragma once
// Relabelling at the end of a level run: the vertical of each onset handed
// back to the parts in register order, as the engine's register-order
// normalization does it, kept onset by onset (the range-safe check) or over
// runs of onsets (the run check) only where it makes nothing worse; and the
// census of the onsets where the parts stand out of their register order.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "stage/passes.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

// The parts with every onset's pitches in register order; a relabel that
// changes anything but pitches stops the run.
std::vector<Part> engine_relabel(std::span<const Part> parts);
// The moves at onset g that turn `parts` into `relabelled`.
Moves relabel_moves_at(const RunContext& run, std::span<const Part> parts, std::span<const Part> relabelled,
                       std::size_t g);
// Two leaps one way outlining a dissonance, over the whole of every part.
std::uint64_t dissonant_outlines(std::span<const Part> parts);

// Per onset: (crossed, the two parts of the first crossing found).
struct CrossedOnset {
  bool crossed = false;
  std::size_t a = 0;
  std::size_t b = 0;
  friend bool operator==(const CrossedOnset&, const CrossedOnset&) = default;
};
std::vector<CrossedOnset> census_crossed_onsets(std::span<const model::TuneNote> tune, std::span<const Part> parts);

// The two checks, recording their verdicts in the report and applying the
// relabellings they keep.
void range_safe_relabel(const RunContext& run, std::vector<Part>& parts, const Scope& scope, StageReport& report);
void run_relabel(const RunContext& run, std::vector<Part>& parts, const Scope& scope, StageReport& report);

}  // namespace harmony_core::engine::voice_leading_stage::search
