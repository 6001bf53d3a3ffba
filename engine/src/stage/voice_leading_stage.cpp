/*
 * Checks the voice count before the voice-leading stage, runs the stage over a prepared result,
 * and decides which version of that result is kept. `apply` clears the thread's cells, settles the
 * crossing switch and lets `apply_inner` rewrite the output in place; it may then put back a copy
 * taken beforehand. The output's `stageFallback` text carries the outcome onward, and certain
 * texts lead into a further search. That search and `ends_1v_post` follow one path: resolve the
 * switches, build the song, stop unless it is served, derive scope and rules, search the parts,
 * and write the pitches back.
 */
#include "stage/voice_leading_stage.hpp"

#include "request/input_adapter.hpp"
#include "stage/idiom.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::engine::voice_leading_stage {

std::optional<std::string> parts_mismatch(const OracleInput& request, std::size_t output_voice_count,
                                          const std::optional<std::vector<std::vector<double>>>& chord_pitch_classes,
                                          const VlStage& stage) {
  if (!stage.engine_split) return std::nullopt;
  // The stage builds no song (and so checks nothing) for an empty melody,
  // chord lists that do not cover the melody, or a preset it does not know.
  const std::size_t tune_notes = request.melodyNotes.size();
  if (tune_notes == 0) return std::nullopt;
  // The sizes must agree exactly: 8 melody notes with 7 chord lists give no message.
  if (!chord_pitch_classes || chord_pitch_classes->size() != tune_notes) return std::nullopt;
  if (idiom::declaration(request.preset) >= idiom::kUnknown) return std::nullopt;
  // The song's part count: the voice count truncated toward zero, saturating.
  const auto asked = tsr::saturating_cast<std::uint64_t>(request.voiceCount);
  // The comparison is made after truncation, so a request for 3.9 voices accepts 3 returned voices
  // and reports 4 as a mismatch.
  if (asked == output_voice_count) return std::nullopt;
  return "plan_generate: the " + request.preset + " request asks for " + std::to_string(asked) +
         " harmony parts, but the engine returned " + std::to_string(output_voice_count) +
         "; the voice-leading stage can't run on it";
}

}  // namespace harmony_core::engine::voice_leading_stage

// ---- Stage entry ----

#include <algorithm>
#include <utility>

#include "stage/attempts.hpp"
#include "stage/budgets.hpp"
#include "stage/cells.hpp"
#include "stage/confirmed.hpp"
#include "stage/crossing_guard.hpp"
#include "stage/ends_root.hpp"
#include "stage/fallback_pass.hpp"
#include "stage/held_spans.hpp"
#include "stage/level_run.hpp"
#include "song/onsets.hpp"
#include "stage/round.hpp"
#include "stage/rules.hpp"
#include "stage/search.hpp"
#include "stage/settle.hpp"
#include "stage/song.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_stage {

namespace {

using model::Part;
using output_adapter_types::OracleOutputHashed;

// Empties this thread's stage cells: the round's cost, the crossing guard's
// report, forbidden crossings and spent counter, the confirmed-pass memos,
// the ties and the search's meters (the work count starts at 0).
void reset_cells(const VlStage& stage) {
  set_last_stage_cost({});
  // `apply` reads this report after the run, so clearing it keeps an earlier call's report on this
  // thread from deciding the collapse test.
  crossing_guard::set_report(std::nullopt);
  confirmed::fast_reset(stage.confirmed_fast);
  confirmed::reach_reset(stage.confirmed_reach);
  crossing_guard::set_forbidden(std::nullopt);
  crossing_guard::set_proper_order(false);
  crossing_guard::set_spent(0);
  held::set(std::nullopt);
  search::work_start(0);
  // The call is made for its effect on the meters; the returned cost is dropped.
  static_cast<void>(search::cost_finish());
}

// An absent policy counts as 0, so a request that sets none of the three is plain.
bool plain(const OracleInput& request) {
  return request.rulesLevel.value_or(0) == 0 && request.leapPolicy.value_or(0) == 0 &&
         request.parallelPolicy.value_or(0) == 0;
}

// Decides the crossing switch once per request, for the main run and the fallback pass alike. With
// `new_cross` off nothing else can turn it on; otherwise either the preset and policy test or the
// four-part exception is enough.
bool new_cross_for(const OracleInput& request, const VlStage& stage) {
  if (!stage.new_cross) return false;
  const bool wide = stage.cross_wide_scoped && cross_wide_scoped_cell(request);
  if (no_new_cross_applies_wide(request.preset, request.rulesLevel.value_or(0), request.leapPolicy.value_or(0),
                                request.parallelPolicy.value_or(0), wide))
    return true;
  return request.preset == "four-part-satb" && stage.fp_cross && plain(request);
}

// Matches whole texts, so a reworded reason no longer leads to the fallback pass. An empty
// optional equals none of them. "collapse bar" is the text that `apply` writes itself.
bool fallback_text(const std::optional<std::string>& text) {
  return text == "work cap: before the stage" || text == "crossing guard" || text == "collapse bar";
}

// Searches once more from the parts now in the output, under its own budget. Each early return
// leaves the output as it was.
void fallback_pass(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage, bool new_cross,
                   const std::vector<tier2_types::ChordState>& chord_states) {
  const auto [budget, price] = budgets::fallback_pass_budget();
  if (budget == 0) return;
  VlStage resolved = resolve_for_cell(request, stage);
  // These two are set after the cell is resolved, so the resolved switches can't override the pass
  // flag or the crossing decision already made in `apply`.
  resolved.fallback_pass = true;
  resolved.new_cross = new_cross;
  const std::optional<model::Song> song = context::song(request, output.chordPitchClassesByPosition,
                                                        output.chordRoots, output.chordQualities,
                                                        resolved.engine_split);
  if (!song || !song->served) return;
  // The main run has happened since `apply` emptied these memos, so they are emptied again, now
  // with the resolved switches.
  confirmed::fast_reset(resolved.confirmed_fast);
  confirmed::reach_reset(resolved.confirmed_reach);
  // The scope comes from this standard copy, while the song rules below still come from the
  // caller's request.
  const OracleInput pass_request = ladder::standard_copy(request, resolved);
  const context::Scope scope = ladder::run_scope(pass_request, *song, resolved);
  const rules::SongRules song_rules =
      rules::SongRules::for_request(request, output, song->tune.size(), resolved, chord_states);
  const search::FallbackSwitches switches{request.preset == "four-part-satb" || request.preset == "basic-triads",
                                          resolved.new_unison, resolved.new_tune_clash, resolved.new_harm};
  const auto [parts, accepted] = search::fallback_run(search::LevelSong::of(*song), stage_parts(output), scope,
                                                      song_rules, budget, price, switches);
  // The parts are written back whether or not anything was accepted.
  static_cast<void>(accepted);
  write_pitches(output, parts);
}

}  // namespace

std::size_t collapsed_onsets(std::span<const types::Note> melody,
                             std::span<const output_adapter_types::OutputHarmonyVoice> voices) {
  std::size_t count = 0;
  for (const types::Note& m : melody) {
    // Sampling slightly after the onset settles the boundary: for a melody note at 1.0, a voice
    // note lasting 0 to 1 has ended and one starting at 1 sounds.
    const double t = m.start + 1e-6;
    std::vector<model::PitchClass> classes;
    for (const auto& voice : voices) {
      const types::Note* sounding = nullptr;
      for (const types::Note& n : voice.notes) {
        // There is no break, so the last listed of several overlapping notes in a voice counts.
        if (n.start <= t && t < n.start + n.duration) sounding = &n;
      }
      if (sounding != nullptr) classes.push_back(model::pc(sounding->pitch));
    }
    if (classes.size() < 2) continue;
    // The number of sounding voices must be taken before duplicates go. Pitches 48, 55 and 60 give
    // classes 0, 7, 0: three voices, two classes, so the onset counts.
    const std::size_t sounding = classes.size();
    // `std::unique` drops only neighbouring duplicates, hence the sort.
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    if (classes.size() < sounding) ++count;
  }
  return count;
}

bool apply(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
           const std::vector<tier2_types::ChordState>& chord_states) {
  const bool new_cross = new_cross_for(request, stage);
  reset_cells(stage);
  std::optional<OracleOutputHashed> before;
  // The copy must precede `apply_inner`, which rewrites the output in place, and is made only when
  // the collapse test may need it.
  if (stage.collapse_bar_excuse) before = output;
  VlStage switches = stage;
  switches.new_cross = new_cross;
  const bool ran = apply_inner(request, output, switches, chord_states);
  if (ran && !output.stageFallback && before) {
    const std::optional<crossing_guard::GuardReport> report = crossing_guard::last_report();
    // Restoring takes both an inherited count other than 0 in the guard's report and strictly more
    // collapsed onsets than before; an equal number keeps the stage result.
    if (report && report->inherited != 0 &&
        collapsed_onsets(request.melodyNotes, output.voices) > collapsed_onsets(request.melodyNotes, before->voices)) {
      output = std::move(*before);
      // Set after the move, which replaces the whole output including its fallback text.
      output.stageFallback = "collapse bar";
    }
  }
  // `ran` stays true after a restore, so a "collapse bar" result can enter the pass, which then
  // starts from the restored voices.
  if (stage.fallback_pass && ran && fallback_text(output.stageFallback))
    fallback_pass(request, output, stage, new_cross, chord_states);
  return ran;
}

void ends_1v_post(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
                  const std::vector<tier2_types::ChordState>& chord_states) {
  reset_cells(stage);
  // Past the note limit the output stays untouched, though the cells have already been cleared.
  if (voices_over_note_limit(output)) return;
  VlStage resolved = resolve_for_cell(request, stage);
  // Clears the bit of value 8 and keeps the others: a mask of 13 becomes 5.
  resolved.guard_mask = static_cast<std::uint8_t>(resolved.guard_mask & ~std::uint8_t{8});
  const std::optional<model::Song> song = context::song(request, output.chordPitchClassesByPosition,
                                                        output.chordRoots, output.chordQualities,
                                                        resolved.engine_split);
  if (!song || !song->served) return;
  // Whether the output already holds a leaps or rules fallback goes into the scope, so both must
  // be filled in before this call.
  const context::Scope scope = ladder::shipping_scope(request, output.leapsFallback.has_value(),
                                                      output.rulesFallback.has_value(), resolved, *song);
  const rules::SongRules song_rules =
      rules::SongRules::for_request(request, output, song->tune.size(), resolved, chord_states);
  const std::vector<Part> parts = stage_parts(output);
  const std::vector<Part> result =
      search::ends_run_at(search::LevelSong::of(*song), parts, parts, scope, song_rules, true);
  write_pitches(output, result);
}

}  // namespace harmony_core::engine::voice_leading_stage
