#pragma once
// The final-note chord pass: re-voices the harmony under the melody's last
// note toward the chord tier-1 planning recorded for it.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_final_note_chord {

// The pass's checks, each keeping one fault count from growing; the request
// chain turns all of them on.
using FinalNoteChordChecks = std::array<bool, 5>;

void run_final_note_chord_pass_with(double floor, double ceiling,
                                    const output_adapter_range_policy::OutputAdapterRangeContext& range_context,
                                    std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                    const std::vector<types::Note>& melody,
                                    const std::vector<std::int64_t>& pitch_classes, std::string_view quality,
                                    std::int64_t root_pc, const FinalNoteChordChecks& checks);

}  // namespace harmony_core::engine::output_adapter_final_note_chord
