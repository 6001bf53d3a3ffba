/*
 * Builds the onset index and kept rules for a set of parts, then points a run context or a song
 * view at them. `RunSetup` also fills the forbidden-crossing table and the freezes its switches
 * ask for, while `JudgedView` leaves those slots empty. Both objects own what they point at, so
 * they must outlive every use of the context or view.
 */
#include "stage/run_setup.hpp"

#include "stage/freezes.hpp"

namespace harmony_core::engine::voice_leading_stage::search {

// `forbid` is not assigned, so it keeps its default of true whatever the stage says.
FreezeSwitches freezes_of(const VlStage& stage) {
  FreezeSwitches f;
  f.cross = stage.new_cross;
  f.unison = stage.new_unison;
  f.tune_clash = stage.new_tune_clash;
  f.harm = stage.new_harm;
  return f;
}

RunSetup::RunSetup(const LevelSong& song, std::span<const Part> reference, const Scope& scope,
                   const rules::SongRules& song_rules, const FreezeSwitches& freezes)
    : onsets_(context::OnsetIndex::build(song.tune, reference)),
      rules_(rules::RunRules::build(scope, song_rules, song.tune, reference)) {
  const std::vector<Part> snapshot(reference.begin(), reference.end());
  const std::vector<double> times = onset_times(song.tune);
  if (freezes.forbid) rules_.forbid = rules::ForbidRun::for_run(times, snapshot);
  if (freezes.cross) rules_.freezes.cross = CrossFreeze::build(times, snapshot);
  if (freezes.unison) rules_.freezes.unison = UnisonFreeze::build(song.tune, snapshot, song.chords, scope.tendency_line);
  if (freezes.tune_clash) rules_.freezes.tune_clash = TuneClashFreeze::build(song.tune, snapshot);
  if (freezes.harm) {
    rules_.freezes.harm = HarmFreeze::build_ext(song.tune, snapshot, song.chords, harm_mode_for(scope),
                                                harm_extra_for(scope, song.meter));
  }
  context_.tune = song.tune;
  context_.chords = song.chords;
  context_.embellished = song.embellished;
  context_.tonic = song.tonic;
  context_.meter = song.meter;
  context_.onsets = &onsets_;
  // A pointer, not a copy: later changes made through `rules()` show in the context.
  context_.rules = &rules_;
}

JudgedView::JudgedView(const model::Song& song, std::span<const Part> parts, const Scope& scope,
                       const rules::SongRules& song_rules)
    : onsets_(context::OnsetIndex::build(song.tune, parts)),
      rules_(rules::RunRules::build(scope, song_rules, song.tune, parts)),
      view_(song.view()) {
  // Replaces the index and rules of the song's own view with those built for `parts`.
  view_.onsets = &onsets_;
  view_.rules = &rules_;
}

}  // namespace harmony_core::engine::voice_leading_stage::search
