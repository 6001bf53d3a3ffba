#pragma once
// What a search step builds before it judges candidates: the onset index of
// its reference parts, the kept rules with the forbidden-crossing table and
// the freezes it asks for, and the run context that points at them.

#include <span>
#include <vector>

#include "stage/level_run.hpp"
#include "song/onsets.hpp"
#include "stage/rules.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

struct FreezeSwitches {
  bool cross = false;
  bool unison = false;
  bool tune_clash = false;
  bool harm = false;
  bool forbid = true;  // the forbidden-crossing table
};

// The freezes a level run builds: those the switch set turns on, and the
// forbidden-crossing table.
FreezeSwitches freezes_of(const VlStage& stage);

class RunSetup {
 public:
  RunSetup(const LevelSong& song, std::span<const Part> reference, const Scope& scope,
           const rules::SongRules& song_rules, const FreezeSwitches& freezes);
  RunSetup(const RunSetup&) = delete;
  RunSetup& operator=(const RunSetup&) = delete;

  const RunContext& context() const { return context_; }
  rules::RunRules& rules() { return rules_; }

 private:
  context::OnsetIndex onsets_;
  rules::RunRules rules_;
  RunContext context_;
};

// A song's view with the onset index of `parts` and a scope's kept rules
// built for them.
class JudgedView {
 public:
  JudgedView(const model::Song& song, std::span<const Part> parts, const Scope& scope,
             const rules::SongRules& song_rules);
  JudgedView(const JudgedView&) = delete;
  JudgedView& operator=(const JudgedView&) = delete;
  const model::SongView& view() const { return view_; }

 private:
  context::OnsetIndex onsets_;
  rules::RunRules rules_;
  model::SongView view_;
};

}  // namespace harmony_core::engine::voice_leading_stage::search
