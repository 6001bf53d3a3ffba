#pragma once
// The kept rules of the voice-leading stage in two layers: `SongRules`,
// built once per request from the request and the output the stage starts
// from, and `RunRules`, the caps of one run (what the parts the run starts
// from already do), which answer for each candidate.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stage/confirmed_caps.hpp"
#include "stage/engine_shape.hpp"
#include "stage/forbid_run.hpp"
#include "stage/freezes.hpp"
#include "stage/guarantees.hpp"
#include "stage/kept_rules.hpp"
#include "stage/quartal.hpp"
#include "stage/risers.hpp"
#include "stage/scope.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_stage::rules {

struct SongRules {
  std::optional<engine_shape::RangeArgs> range_args;
  // The engine range's table of the last parts a run started from: it
  // depends only on `range_args` and the parts' note times, so runs over
  // parts of the same shape share it.
  mutable std::optional<engine_shape::RangeTable> range_table;
  std::optional<risers::RisersSong> risers;
  std::optional<std::vector<std::int64_t>> final_tones;
  std::optional<std::pair<std::uint8_t, std::vector<guarantees::Plan>>> guarantees;
  std::shared_ptr<const confirmed::ConfirmedSong> confirmed;

  static SongRules for_request(const input_adapter::OracleInput& request,
                               const output_adapter_types::OracleOutputHashed& output, std::size_t tune_notes,
                               const VlStage& stage, std::span<const tier2_types::ChordState> chord_states);
};

struct RunRules {
  std::optional<GuaranteeCaps> guarantee_caps;
  std::optional<engine_shape::RangeRef> engine_range;
  std::optional<ConfirmedCaps> confirmed;
  // The risers and quartal rules keep counters while candidates are judged.
  mutable std::optional<risers::RisersRun> risers;
  mutable std::optional<quartal::QuartalRun> quartal;
  std::optional<FinalCaps> final_caps;
  std::optional<std::vector<RespreadCounts>> respread;
  std::optional<SplitCaps> split;
  // Filled by the search after building; an empty slot is a gate that does
  // not apply.
  std::optional<ForbidRun> forbid;
  search::Freezes freezes;

  static RunRules build(const context::Scope& scope, const SongRules& song, std::span<const model::TuneNote> tune,
                        std::span<const model::Part> parts);
  // Some kept rule refuses the candidate (the confirmed passes are not asked).
  bool refused(const model::SongView& song, std::span<const model::Part> candidate,
               std::span<const model::NoteMove> moves) const;
  bool refused_except_split(const model::SongView& song, std::span<const model::Part> candidate,
                            std::span<const model::NoteMove> moves) const;
  // The name of the first kept rule that refuses, the confirmed passes included.
  std::optional<std::string_view> refusing(const model::SongView& song, std::span<const model::Part> candidate,
                                           std::span<const model::NoteMove> moves) const;
  bool prefiltered(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves) const;
  bool confirmed_refused(std::span<const model::Part> candidate, std::span<const model::NoteMove> moves) const;
};

}  // namespace harmony_core::engine::voice_leading_stage::rules
