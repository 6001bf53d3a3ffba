#pragma once
// The output adapter: turns the tier-3 result of one request into the
// finished harmony voices and the chord facts per melody note.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/output_adapter_types.hpp"
#include "engine/tier3_types.hpp"
#include "engine/vl1_voicing.hpp"
#include "harmony_core/types.hpp"

namespace harmony_core::engine::output_adapter {

using output_adapter_types::OracleOutputHashed;
using types::Note;

// The adapter's arguments; it reads them and changes nothing.
struct AdaptOracleOutputArgs {
  tier3_types::Tier3Output tier3Output;
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::optional<std::vector<Note>> melodyNotes;  // absent: no melody
  std::optional<std::string> placement;           // the placement the pipeline settled on
  std::optional<std::string> requestedPlacement;  // the placement the request asked for
  std::optional<std::vector<double>> strongPhraseStartTimes;
  std::optional<std::vector<double>> scalePitchClasses;
  std::optional<std::string> preset;
  std::optional<std::string> resolvedFourPartRole;
  std::optional<std::string> sharedSpreadLevel;     // "compact", "normal" or "open"
  std::optional<std::string> sharedClosenessLevel;  // "hug", "normal" or "roomy"
  vl1_voicing::Vl1Voicing vl1Voicing;
  std::uint8_t recordCompactionRefusals = 0;  // 1: record refused compaction moves in the refused times
  std::uint8_t parallelRepairMode = 0;        // 0, 1 or 2
  std::uint8_t melodyLookupMode = 0;          // the melody-lookup mode for the adapter's run
  friend bool operator==(const AdaptOracleOutputArgs&, const AdaptOracleOutputArgs&) = default;
};

// Runs every finishing pass of the adapter and assembles the result. Appends
// to `refused_times` the melody times at which the voicing compaction
// declined a move, when the arguments ask for that.
OracleOutputHashed adapt_oracle_output_inner(const AdaptOracleOutputArgs& args, std::vector<double>& refused_times);

}  // namespace harmony_core::engine::output_adapter
