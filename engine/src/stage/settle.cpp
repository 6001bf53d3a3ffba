/*
 * Runs the part search at the requested levels and decides which result to keep. settle_all first
 * makes a Standard result where a rules level applies, then runs the requested level and keeps it
 * unless level_fallback names a reason against it. Each settle call does the same on a smaller
 * scale for leaps: a natural run, a leap run, and a guard that compares them, followed by the
 * avoid, position and crossing steps on the winner. The visits of an earlier run set the effort
 * cap of the next, so the runs cannot be reordered. The work meter's capped flag is read after the
 * searches and stays set until the meter is started or finished.
 */
#include "stage/settle.hpp"

#include <utility>

#include "request/input_adapter.hpp"
#include "stage/avoid_arm.hpp"
#include "stage/budgets.hpp"
#include "stage/crossing_pass.hpp"
#include "stage/ends_root.hpp"
#include "stage/enumeration.hpp"
#include "stage/fallback_guards.hpp"
#include "stage/level_run.hpp"
#include "song/onsets.hpp"
#include "stage/position.hpp"
#include "stage/run_setup.hpp"
#include "stage/search.hpp"

namespace harmony_core::engine::voice_leading_stage::ladder {

namespace {

std::optional<std::string_view> placement_of(const OracleInput& request) {
  if (!request.placement) return std::nullopt;
  return std::string_view(*request.placement);
}

bool classical(std::string_view preset) {
  return preset == "four-part-satb" || preset == "basic-triads" || preset == "counterpoint";
}

// An empty level never equals a set one, so a missing setting answers false even when value is 0.
bool asks(const std::optional<std::uint8_t>& level, std::uint8_t value) { return level == std::optional(value); }

using search::JudgedView;

std::pair<std::vector<Part>, search::StageReport> search_run(const model::Song& song, std::span<const Part> parts,
                                                             const Scope& scope, const VlStage& stage,
                                                             const rules::SongRules& song_rules) {
  return search::run(search::LevelSong::of(song), parts, scope, stage, song_rules);
}

// Works on a copy so that the guard in settle can compare finished lines while the raw search
// results stay untouched. settle runs the crossing pass itself at its end, after the position
// pass, on whichever parts it kept.
std::vector<Part> crossing_finished(const OracleInput& request, const model::Song& song, std::span<const Part> input,
                                    std::span<const Part> result, const Scope& scope,
                                    const rules::SongRules& song_rules) {
  std::vector<Part> copy(result.begin(), result.end());
  if (!crossing::crossing_pass_applies(request)) return copy;
  const JudgedView judged(song, input, scope, song_rules);
  crossing::run_crossing_pass(judged.view(), copy, scope, search::mean_pitch_order(input));
  return copy;
}

}  // namespace

Scope run_scope(const OracleInput& request, const model::Song& song, const VlStage& stage) {
  Scope s = Scope::for_request(song, request.preset, placement_of(request), stage);
  s.scale_mask = context::scale_mask(request.scalePitchClasses, request.isMinor, request.tonic);
  s.leap_level = request.leapPolicy.value_or(0);
  s.rules_level = request.rulesLevel.value_or(0);
  s.is_minor = request.isMinor;
  s.parallel_allow = budgets::parallel_allow(request, song, stage);
  return s;
}

Settled settle(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage, const model::Song& song,
               std::span<const Part> parts, const rules::SongRules& song_rules, std::uint64_t first_effort_cap) {
  const std::vector<Part> input(parts.begin(), parts.end());
  const Scope scope = run_scope(request, song, stage);
  const guards::KeyRecord key = guards::KeyRecord::of(request);
  Settled out;
  // Must stay in step with out.parts: every later judging and pass in this function uses
  // kept_scope, so a fallback to the natural parts has to switch the scope as well.
  Scope kept_scope = scope;
  if (scope.leap_level == 0) {
    Scope first = scope;
    first.effort_cap = first_effort_cap;
    auto [result, report] = search_run(song, input, first, stage, song_rules);
    out.parts = std::move(result);
    out.visits = report.converge_visits;
    out.effort_capped = report.visit_capped;
  } else {
    // The natural run comes first for two reasons: it is the result to fall back on, and its visit
    // count decides whether the leap run is affordable and how far it may go.
    Scope natural = scope;
    natural.leap_level = 0;
    natural.effort_cap = first_effort_cap;
    auto [natural_parts, natural_report] = search_run(song, input, natural, stage, song_rules);
    // The cap belonged to that one search. This scope goes on to judge both results and may become
    // kept_scope, so the cap is taken off again.
    natural.effort_cap = 0;
    out.visits = natural_report.converge_visits;
    out.effort_capped = natural_report.visit_capped;
    std::optional<std::string> text;
    std::vector<Part> leap_parts;
    if (budgets::leap_level_too_heavy(request, song, output.voices.size(), out.visits)) {
      text = "too heavy";
    } else {
      Scope leap = scope;
      leap.effort_cap = budgets::follow_up_effort_cap(out.visits);
      auto [result, report] = search_run(song, input, leap, stage, song_rules);
      leap_parts = std::move(result);
      // The work cap is tested before the effort cap, so when both were hit the text is "work
      // cap". Either way the leap run was cut short and its parts are not compared at all.
      if (stage.stage_cap && search::work_capped_now()) {
        text = "work cap";
      } else if (report.visit_capped) {
        text = "effort cap";
      } else {
        // Each result gets its crossing pass under its own scope, but the guard then judges both
        // under the natural scope, so that leaps are measured by the same rules on both sides.
        const std::vector<Part> l = crossing_finished(request, song, input, leap_parts, scope, song_rules);
        const std::vector<Part> nat = crossing_finished(request, song, input, natural_parts, natural, song_rules);
        const JudgedView judged(song, input, natural, song_rules);
        if (guards::leaps_guard_breaks(judged.view(), l, nat, natural, song.tune.size(), key)) text = "guard";
      }
    }
    if (text) {
      output.leapsFallback = std::move(text);
      out.parts = std::move(natural_parts);
      kept_scope = natural;
    } else {
      out.parts = std::move(leap_parts);
    }
  }
  // The avoid run only replaces parts that already exist: it starts again from the input, and its
  // result is merged into out.parts below. If it is cut short or no merge comes back, out.parts
  // stays as it was and parallelFallback says why.
  if (asks(request.parallelPolicy, 1) &&
      (request.preset == "close-harmony" || request.preset == "quartal-voicings") &&
      (out.parts.size() == 2 || out.parts.size() == 3)) {
    Scope avoid_scope = kept_scope;
    avoid_scope.effort_cap = budgets::follow_up_effort_cap(out.visits);
    avoid_scope.avoid_parallels = true;
    auto [avoided, report] = search_run(song, input, avoid_scope, stage, song_rules);
    if (stage.stage_cap && search::work_capped_now()) {
      output.parallelFallback = "work cap";
    } else if (report.visit_capped) {
      output.parallelFallback = "effort cap";
    } else {
      // The kept scope judges the parts already chosen. With avoid_finished the avoid scope gets a
      // view of its own as well; the splice does without it.
      const JudgedView kept_view(song, input, kept_scope, song_rules);
      std::optional<std::vector<Part>> merged;
      if (stage.avoid_finished) {
        const JudgedView avoid_view(song, input, avoid_scope, song_rules);
        merged = avoid::pop_avoid_finished(kept_view.view(), avoid_view.view(), out.parts, avoided, kept_scope,
                                           avoid_scope, song.tune.size(), key, search::mean_pitch_order(input));
      } else {
        merged = avoid::pop_avoid_splice(kept_view.view(), out.parts, avoided, kept_scope, song.tune.size(), key);
      }
      if (merged) out.parts = std::move(*merged);
      else output.parallelFallback = "guard";
    }
  }
  const std::uint8_t target = position::position_target(request, true);
  // With fewer than two parts the position pass is skipped even when a target is set. It changes
  // out.parts in place, and its return value is not needed.
  if (target != position::kNone && out.parts.size() >= 2) {
    const JudgedView judged(song, input, kept_scope, song_rules);
    static_cast<void>(position::run_position_pass(judged.view(), out.parts, kept_scope,
                                                  position::limits_for(request, out.parts.size(), target)));
  }
  // Runs last because the avoid merge and the position pass may both have changed the parts. The
  // order of the voices comes from the mean pitches of the input, not from the parts as they now
  // stand.
  if (crossing::crossing_pass_applies(request)) {
    const JudgedView judged(song, input, kept_scope, song_rules);
    crossing::run_crossing_pass(judged.view(), out.parts, kept_scope, search::mean_pitch_order(input));
  }
  return out;
}

std::optional<std::string> level_fallback(const OracleInput& request, const model::Song& song,
                                          std::span<const Part> input, const rules::SongRules& song_rules,
                                          const VlStage& stage, std::span<const Part> standard,
                                          std::uint64_t standard_visits, const Settled* level, FallbackMode mode) {
  // This test needs nothing but the Standard visits, so settle_all can ask it in Before mode and
  // save the whole level run. It is repeated in After mode, where the finished level is judged
  // too.
  if (budgets::strict_level_too_heavy(request, song, stage, standard_visits)) return "too heavy";
  if (mode == FallbackMode::Before || level == nullptr) return std::nullopt;
  if (level->effort_capped && budgets::strict_effort_cap_applies(request, song, stage)) return "effort cap";
  Scope judging = Scope::for_request(song, request.preset, placement_of(request), stage);
  judging.scale_mask = context::scale_mask(request.scalePitchClasses, request.isMinor, request.tonic);
  judging.is_minor = request.isMinor;
  judging.parallel_allow = budgets::parallel_allow(request, song, stage);
  // Both results are judged with leaps and rules at 0, whatever was requested, so the level is
  // held against the Standard result on Standard terms.
  judging.leap_level = 0;
  judging.rules_level = 0;
  const JudgedView judged(song, input, judging, song_rules);
  // The strict census is asked for level 2 only, in the three classical presets and with two or
  // three voices; the core check below it is made for level 1 as well.
  const bool strict = asks(request.rulesLevel, 2) && stage.strict_guard && classical(request.preset) &&
                      (song.voice_count == 2 || song.voice_count == 3);
  if (strict &&
      guards::strict_census_breaks(judged.view(), level->parts, standard, judging, judging.parallel_allow))
    return "guard";
  if (guards::fixed_core_rises(judged.view(), level->parts, standard, judging, guards::KeyRecord::of(request)))
    return "guard";
  return std::nullopt;
}

OracleInput standard_copy(const OracleInput& request, const VlStage& stage) {
  OracleInput copy = request;
  copy.leapPolicy.reset();
  copy.rulesLevel.reset();
  // Without parallel_keep the Standard baseline also loses "avoid", so its settle call skips the
  // avoid run.
  if (stage.parallel_keep && asks(request.parallelPolicy, 1)) copy.parallelPolicy = 1;
  else copy.parallelPolicy.reset();
  return copy;
}

namespace {

VlStage relaxed_copy(const VlStage& stage) {
  VlStage s = stage;
  s.risers = false;
  s.hidden_perfects = false;
  return s;
}

bool rules_cell(const OracleInput& request) {
  const std::uint8_t level = request.rulesLevel.value_or(0);
  return (level == 1 || level == 2) && budgets::rules_setting_cell(request.preset);
}

}  // namespace

// Rebuilds the scope from the fallback flags, so the choices here must mirror settle_all: a rules
// fallback means the Standard copy with the full switches, a level 1 that held means the relaxed
// switches, and a leap fallback means leap level 0.
Scope shipping_scope(const OracleInput& request, bool leaps_fallback, bool rules_fallback, const VlStage& stage,
                     const model::Song& song) {
  const bool cell = rules_cell(request);
  const OracleInput shipping = cell && rules_fallback ? standard_copy(request, stage) : request;
  const VlStage switches = request.rulesLevel.value_or(0) == 1 && cell && !rules_fallback ? relaxed_copy(stage) : stage;
  Scope s = run_scope(shipping, song, switches);
  if (leaps_fallback) s.leap_level = 0;
  return s;
}

std::vector<Part> settle_all(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
                             const model::Song& song, std::span<const Part> parts,
                             const rules::SongRules& song_rules) {
  std::vector<Part> settled;
  if (!rules_cell(request)) {
    settled = settle(request, output, stage, song, parts, song_rules, 0).parts;
  } else {
    // The baseline writes to its own copy of the output, so its fallback texts reach the caller
    // only if the baseline ships.
    OracleOutputHashed standard_output = output;
    Settled standard = settle(standard_copy(request, stage), standard_output, stage, song, parts, song_rules, 0);
    std::optional<std::string> text;
    if (stage.stage_cap && search::work_capped_now()) {
      text = "work cap";
    } else {
      text = level_fallback(request, song, parts, song_rules, stage, standard.parts, standard.visits, nullptr,
                            FallbackMode::Before);
    }
    if (!text) {
      const VlStage level_stage = request.rulesLevel == std::optional<std::uint8_t>(1) ? relaxed_copy(stage) : stage;
      // The level's first search is limited in proportion to what the baseline needed; 0 is passed
      // when no such cap applies.
      const std::uint64_t cap = budgets::strict_effort_cap_applies(request, song, stage)
                                    ? budgets::follow_up_effort_cap(standard.visits)
                                    : 0;
      Settled level = settle(request, output, level_stage, song, parts, song_rules, cap);
      if (stage.stage_cap && search::work_capped_now()) {
        text = "work cap";
      } else {
        text = level_fallback(request, song, parts, song_rules, stage, standard.parts, standard.visits, &level,
                              FallbackMode::After);
      }
      if (!text) settled = std::move(level.parts);
    }
    if (text) {
      output.rulesFallback = std::move(text);
      // The level run may already have written its own leap and parallel texts into output. They
      // describe parts that are now dropped, so the baseline's texts replace them, empty ones
      // included.
      output.leapsFallback = standard_output.leapsFallback;
      output.parallelFallback = standard_output.parallelFallback;
      settled = std::move(standard.parts);
    }
  }
  // The flag may have been set by any run above. The root phase is then skipped, and the parts
  // ship as they were settled.
  if (stage.ends_root && !search::work_capped_now()) {
    const Scope scope = shipping_scope(request, output.leapsFallback.has_value(), output.rulesFallback.has_value(),
                                       stage, song);
    settled = search::ends_run_at(search::LevelSong::of(song), parts, std::move(settled), scope, song_rules, false);
  }
  return settled;
}

}  // namespace harmony_core::engine::voice_leading_stage::ladder
