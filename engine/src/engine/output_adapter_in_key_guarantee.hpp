#pragma once
// The in-key guarantee (out-of-key harmony notes moved into the key) and the
// raised-degree pass of "simple-harmony-octaves-fifths".

#include <span>
#include <string_view>
#include <vector>

#include "engine/output_adapter_chord_metadata.hpp"
#include "engine/output_adapter_range_policy.hpp"
#include "engine/output_adapter_types.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter_in_key_guarantee {

// The in-key guarantee's arguments, borrowed for one call.
struct InKeyGuaranteeArgs {
  std::string_view preset;
  std::span<const types::Note> melodyNotes;
  std::span<const double> scalePitchClasses;
  std::span<const output_adapter_chord_metadata::MetaChordState> chordStates;
  output_adapter_range_policy::OutputAdapterRangeContext rangeContext;
  double tonic = 0;
  bool isMinor = false;
};

// The raised-degree pass's arguments, borrowed for one call.
struct RaisedDegreeArgs {
  std::span<const types::Note> melodyNotes;
  std::span<const double> scalePitchClasses;
  double tonic = 0;
  double bassFloor = 0;  // the range context's bass floor
};

// The presets the in-key guarantee serves.
bool in_scope(std::string_view preset);

// Each returns the number of notes it moved.
std::size_t run_in_key_guarantee_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                      const InKeyGuaranteeArgs& args);
std::size_t run_fifths_octaves_raised_degree_pass(std::vector<output_adapter_types::OutputHarmonyVoice>& voices,
                                                  const RaisedDegreeArgs& args);

}  // namespace harmony_core::engine::output_adapter_in_key_guarantee
