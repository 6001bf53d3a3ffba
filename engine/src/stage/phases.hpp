#pragma once
// The repair phases of a level run: targeted convergences over the windows
// where a fault is still present (doubled leading tones and chordal
// sevenths, augmented seconds, thirds, six-fours), each with its own rule
// adjustment.

#include <cstdint>
#include <span>
#include <vector>

#include "stage/passes.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

// Each takes the run's scope (the level's, or the run's working copy) and
// stores its report in its own slot of the report.
void repair_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                  std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                  std::uint64_t limit, std::uint64_t base);
void a2_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope, std::span<const std::size_t> order,
              StageReport& report, const ConvergeReach& reach, std::uint64_t limit, std::uint64_t base);
void third_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                 std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                 std::uint64_t limit, std::uint64_t base);
void sixfour_phase(const RunContext& run, std::vector<Part>& parts, const Scope& scope,
                   std::span<const std::size_t> order, StageReport& report, const ConvergeReach& reach,
                   std::uint64_t limit, std::uint64_t base);

}  // namespace harmony_core::engine::voice_leading_stage::search
