#pragma once
// Settling the harmony parts at a rules level: the level run (the search at
// the request's leap level with its Natural fallback, the "avoid" arm, the
// position and crossing passes) and the level ladder that measures a Relaxed
// or Strict level against a Standard baseline and ends with the final root
// phase.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "song/model.hpp"
#include "stage/rules.hpp"
#include "stage/scope.hpp"
#include "stage/voice_leading_stage.hpp"

namespace harmony_core::engine::voice_leading_stage::ladder {

using context::Scope;
using model::Part;
using output_adapter_types::OracleOutputHashed;

// `Scope::for_request` completed with the request's key, leap and rules
// levels, minor flag and parallel allowance.
Scope run_scope(const OracleInput& request, const model::Song& song, const VlStage& stage);

struct Settled {
  std::vector<Part> parts;
  std::uint64_t visits = 0;  // converge visits of the first search run
  bool effort_capped = false;
};

// One level run; its leap and parallel fallback texts go into `output`.
Settled settle(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage, const model::Song& song,
               std::span<const Part> parts, const rules::SongRules& song_rules, std::uint64_t first_effort_cap);

enum class FallbackMode { Before, After };

// The reason the requested level falls back to the Standard result, if any.
std::optional<std::string> level_fallback(const OracleInput& request, const model::Song& song,
                                          std::span<const Part> input, const rules::SongRules& song_rules,
                                          const VlStage& stage, std::span<const Part> standard,
                                          std::uint64_t standard_visits, const Settled* level, FallbackMode mode);

// The request with no leap or rules level, keeping "avoid" when asked to.
OracleInput standard_copy(const OracleInput& request, const VlStage& stage);

// The scope of the level that shipped.
Scope shipping_scope(const OracleInput& request, bool leaps_fallback, bool rules_fallback, const VlStage& stage,
                     const model::Song& song);

// The ladder; its texts go into `output`.
std::vector<Part> settle_all(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
                             const model::Song& song, std::span<const Part> parts,
                             const rules::SongRules& song_rules);

}  // namespace harmony_core::engine::voice_leading_stage::ladder
