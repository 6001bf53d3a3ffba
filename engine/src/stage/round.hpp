#pragma once
// One stage round: the stage's song view of a request, its work budget, the
// held-note ties, the level ladder under the work cap (for the tune-clash
// presets first without and then with the tune-clash line), the polish, the
// re-tie and the write-back into the output.

#include <cstdint>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "song/model.hpp"
#include "stage/voice_leading_stage.hpp"

namespace harmony_core::engine::tier2_types {
struct ChordState;
}

namespace harmony_core::engine::voice_leading_stage {

// One stage part per output voice: each note's pitch, start and duration.
std::vector<model::Part> stage_parts(const output_adapter_types::OracleOutputHashed& output);
// Note j of voice i takes the pitch of note j of part i, as far as both
// exist; nothing else of a note changes.
void write_pitches(output_adapter_types::OracleOutputHashed& output, const std::vector<model::Part>& parts);

// Some voice holds more notes than the stage's note limit for the tune (a
// sparse melody filled note by note): the stage has no budget for it.
bool voices_over_note_limit(const output_adapter_types::OracleOutputHashed& output);

// What the latest round on this thread ran under and charged.
struct StageCost {
  std::uint64_t budget = 0;
  std::uint64_t charged = 0;
  bool capped = false;
  friend bool operator==(const StageCost&, const StageCost&) = default;
};

StageCost last_stage_cost();
void set_last_stage_cost(const StageCost& cost);
// Moves the latest round's polish adopted (diagnostic).
std::uint64_t last_polish_moves();

// False when the stage has no song for the request (none could be built, or
// the preset is not served); true otherwise, also when nothing changed.
bool apply_once(const OracleInput& request, output_adapter_types::OracleOutputHashed& output, const VlStage& stage,
                const std::vector<tier2_types::ChordState>& chord_states);

}  // namespace harmony_core::engine::voice_leading_stage
