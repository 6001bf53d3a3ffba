#pragma once
// The engine and notation bridge commands. Each planning command hands its
// request to the blocking pool, awaits the engine's result and answers with
// the response record as JSON or with an error text.

#include "core/command.hpp"

namespace app_lib::engine_commands {

void plan_generate_full(Call& call);
void plan_pipeline_full(Call& call);
void plan_skeleton(Call& call);
void plan_sonority_report(Call& call);
void harmony_core_info(Call& call);
void notation_dispatch(Call& call);
// Substitute chords for a planned chord (answered in place).
void suggest_chord_alternatives(Call& call);

}  // namespace app_lib::engine_commands
