#pragma once
// Request shapes ("cells": preset, placement, rounded voice count, harmonic
// pace) in which some of the voice-leading stage's rules act, and the
// per-request copy of the switch set in which those rules meet the cell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stage/voice_leading_stage.hpp"

namespace harmony_core::engine::voice_leading_stage {

// The request's cell values.
struct Cell {
  std::string_view preset;
  std::optional<std::string_view> placement;  // none matches no table row
  std::int64_t voices = 0;                    // rounded half away from zero
  std::string_view pace;                      // harmonicPace, else "held" / "busy" by heldChordRhythm
};

Cell cell_of(const OracleInput& request);

// The idiom class of the preset is 0 or 1.
bool stage_applies_to(const OracleInput& request);

// Cell tables.
bool hop_off_cell(const OracleInput& request);
bool frozen_sweep_cell(const OracleInput& request);
bool fifths_scoped_cell(const OracleInput& request);
bool collapse_scoped_cell(const OracleInput& request);
bool guarded_cell(const OracleInput& request);
// With `also_basic_triads_above`, "basic-triads" 3 voices "above" counts too.
bool static_scoped_cell(const OracleInput& request, bool also_basic_triads_above);
bool cm_above_cell(const OracleInput& request);
bool cm_below_cell(const OracleInput& request);
bool chorale_lines_cell(std::string_view preset);
bool cross_wide_scoped_cell(const OracleInput& request);
bool pop_parallel_avoid_cell(std::string_view preset, std::size_t parts);

// The request's three level values, each 0 when absent.
bool no_new_cross_applies(std::string_view preset, std::uint8_t rules_level, std::uint8_t leap_policy,
                          std::uint8_t parallel_policy);
bool no_new_cross_applies_wide(std::string_view preset, std::uint8_t rules_level, std::uint8_t leap_policy,
                               std::uint8_t parallel_policy, bool cross_wide);
bool line_work_cap_applies(const OracleInput& request, const VlStage& stage);
// Minor key and a "moderate" or "held" pace.
bool cross_relation_applies(const OracleInput& request);

// 1 (close) or 2 (open) for "smooth-pop-chords" and "basic-triads" whose
// advanced shaping asks for a closeness of at most 0.35 or at least 0.65;
// 0 otherwise.
std::uint8_t closeness_dir(const OracleInput& request);

// The switch set with its cell-scoped fields combined with the request's
// cell; every other field is copied.
VlStage resolve_for_cell(const OracleInput& request, const VlStage& stage);

}  // namespace harmony_core::engine::voice_leading_stage
