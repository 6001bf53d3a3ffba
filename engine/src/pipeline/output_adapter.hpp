#pragma once
// The output adapter: turns the tier-3 result of one request into the
// finished harmony voices and the chord facts per melody note.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter/output_adapter_types.hpp"
#include "families/four_part_satb/output_adapter_satb_export_authority.hpp"
#include "request/vl1_voicing.hpp"
#include "harmony_core/types.hpp"
#include "voicing/tier3_types.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"
#include "tessiro/scoped.hpp"

namespace harmony_core::engine::output_adapter {

using output_adapter_types::OracleOutputHashed;
using types::Note;

// The adapter's arguments; it reads them and changes nothing.
struct AdaptOracleOutputArgs {
  tier3_types::Tier3Output tier3Output;
  std::optional<double> tonic;
  std::optional<double> aboveVoiceCount;
  std::optional<std::vector<Note>> melodyNotes;   // absent: no melody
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

// The dispatcher with a fresh list of refused times, which is dropped.
OracleOutputHashed adapt_oracle_output(const AdaptOracleOutputArgs& args);

// The dispatcher with a fresh list of refused times, returned beside the result.
std::pair<OracleOutputHashed, std::vector<double>> adapt_oracle_output_with_refused(const AdaptOracleOutputArgs& args);

// Reads the arguments from their positional JSON array.
tsr::Result<AdaptOracleOutputArgs> adapt_oracle_output_args_from_positional(const tsr::json::Value& value);

using output_adapter_satb_export_authority::resolve_satb_role;

// Test hook: while a scope is alive on this thread, the dispatcher hands the
// name of every pass it calls, in call order, to the observer.
using PassObserver = std::function<void(std::string_view)>;
class [[nodiscard]] PassTraceScope : public tsr::ScopedAssign<const PassObserver*> {
 public:
  explicit PassTraceScope(const PassObserver& observer);
};

}  // namespace harmony_core::engine::output_adapter
