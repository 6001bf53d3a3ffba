#pragma once
// Low-interval-limit respread: spreads harmony notes that sit too close
// together in a low register.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_low_interval_limit_respread {

// The pass's arguments, borrowed for one call.
struct LowIntervalLimitRespreadArgs {
  std::string_view preset;
  std::span<const types::Note> melodyNotes;
  double ceiling = 0;
  bool enabled = false;  // the pass does nothing unless set
};

// Raises the upper note of a low close pair of harmony voices by an octave
// until every pair clears its low-interval limit.
void run_low_interval_limit_respread_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                          const LowIntervalLimitRespreadArgs& args);

// False only when QV_NO_LIL_RESPREAD is exactly "1"; read once per process.
bool lil_respread_enabled();

// Exactly "basic-triads".
bool is_lil_respread_preset(std::optional<std::string_view> preset);

}  // namespace harmony_core::engine::output_adapter_low_interval_limit_respread
