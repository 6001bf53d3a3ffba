#pragma once
// The search of one rule level over the whole song: two full passes over
// the onset windows, the convergence passes over the windows accepted moves
// touched, the repair phases, and the two relabel checks.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stage/passes.hpp"
#include "stage/rules.hpp"
#include "stage/voice_leading_stage.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

// The song as the level run reads it.
struct LevelSong {
  std::span<const model::TuneNote> tune;
  std::span<const PlannedChord> chords;
  std::span<const std::uint8_t> embellished;
  model::PitchClass tonic = 0;
  std::optional<std::string_view> meter;

  static LevelSong of(const model::Song& song);
};

// The parts as the level leaves them and the level's report. The run
// builds its kept rules from the song's, for these parts.
std::pair<std::vector<Part>, StageReport> run(const LevelSong& song, std::span<const Part> parts, const Scope& scope,
                                              const VlStage& stage, const rules::SongRules& song_rules);

}  // namespace harmony_core::engine::voice_leading_stage::search
