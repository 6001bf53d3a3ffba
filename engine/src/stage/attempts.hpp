#pragma once
// The stage proper for one request: one round, or for "basic-triads" and
// "four-part-satb" up to four rounds that forbid, attempt by attempt, the
// part crossings the stage introduced; a guarded result that still crosses
// or breaks a guarantee line the input kept is refused.

#include <span>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "song/model.hpp"
#include "stage/rules.hpp"
#include "stage/voice_leading_stage.hpp"

namespace harmony_core::engine::voice_leading_stage {

// Whether the stage ran.
bool apply_inner(const OracleInput& request, output_adapter_types::OracleOutputHashed& output, const VlStage& stage,
                 const std::vector<tier2_types::ChordState>& chord_states);

// On every guarantee line of the run, the candidate has no more faults
// than the reference.
bool partial_keeps_guarantees(const OracleInput& request, const model::Song& song,
                              std::span<const model::Part> reference, const rules::SongRules& song_rules,
                              const VlStage& stage, std::span<const model::Part> candidate);

}  // namespace harmony_core::engine::voice_leading_stage
