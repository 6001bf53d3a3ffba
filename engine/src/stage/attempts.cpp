/*
 * Runs the stage for one request and decides whether its result may stand. For the two guarded
 * presets, apply_inner keeps a copy of the incoming output and lets Guarded::loop call apply_once
 * up to four times on that copy, forbidding more onsets each time. The work spent passes from
 * round to round through the shared state of crossing_guard, which apply_inner sets back to zero
 * once the loop is done. Unless the work cap ended the rounds, a result with new crossings, or a
 * retried one that breaks a guarantee line, gives way to the input marked with a stage fallback.
 */
#include "stage/attempts.hpp"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "request/input_adapter.hpp"
#include "stage/budgets.hpp"
#include "stage/census.hpp"
#include "stage/crossing_guard.hpp"
#include "stage/faults.hpp"
#include "stage/held.hpp"
#include "song/onsets.hpp"
#include "stage/round.hpp"
#include "stage/run_setup.hpp"
#include "stage/scope.hpp"
#include "stage/search.hpp"
#include "stage/song.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::engine::voice_leading_stage {

namespace {

using model::Part;
using output_adapter_types::OracleOutputHashed;

// Compared by text with the names from applicable_lines, so a spelling that differs there drops
// the line from the check without an error.
constexpr std::array<std::string_view, 13> kGuaranteeLines = {
    "parallels",          "parallelsByVoice", "leadingToneDoubled", "chordalSeventhDoubled", "leapsOverOctave",
    "unclassifiedSixFours", "firstOrLastSixFour", "chordMembersMissing", "tuneForeignDoubled", "crossings",
    "outOfRange",         "offSplit",         "thirds"};

struct AttemptResult {
  OracleOutputHashed output;
  bool ran = false;
  std::string outcome;
  std::size_t new_crossings = 0;
  // Wider than the cost's own flag: also set when the round's output carries a stage fallback.
  bool capped = false;
  bool retried = false;
};

// Installs the forbidden onsets and the proper-order switch for one round.
class [[nodiscard]] Forbidden {
 public:
  Forbidden(std::optional<std::set<std::size_t>> onsets, bool proper) {
    crossing_guard::set_forbidden(std::move(onsets));
    crossing_guard::set_proper_order(proper);
  }
  // The switches live outside this object, so they are put back on every way out of the scope, an
  // exception included; otherwise the next round would inherit them.
  ~Forbidden() {
    crossing_guard::set_forbidden(std::nullopt);
    crossing_guard::set_proper_order(false);
  }
  // A copy's destructor would clear the switches while the first object still counts on them.
  Forbidden(const Forbidden&) = delete;
  Forbidden& operator=(const Forbidden&) = delete;
};

// Borrows everything but the side, so the locals of apply_inner must outlive it. The report is
// written through the reference even from const methods, and a second loop appends its attempts to
// the same report.
struct Guarded {
  const OracleInput& request;
  const OracleOutputHashed& input;
  const std::vector<Part>& input_parts;
  const model::Song& song;
  const std::vector<tier2_types::ChordState>& chord_states;
  std::optional<bool> side;
  crossing_guard::GuardReport& report;

  crossing_guard::GuardView view(std::span<const Part> parts) const {
    crossing_guard::GuardView v;
    v.tune = song.tune;
    v.parts = parts;
    v.input = input_parts;
    for (const model::PlannedChord& c : song.chords) v.chords.emplace_back(c.pcs, c.root);
    v.side = side;
    return v;
  }

  AttemptResult loop(const VlStage& stage) const {
    std::optional<crossing_guard::InputReading> reference;
    if (stage.guard_inherited) reference = crossing_guard::InputReading::of(view(input_parts));
    std::set<std::size_t> forbidden;
    // Starts from the shared count, not from zero, so the rerun without the held hold also pays
    // for the rounds before it.
    std::uint64_t spent = crossing_guard::spent();
    for (std::size_t attempt = 0; attempt < 4; ++attempt) {
      AttemptResult r;
      // Each round starts again from the untouched input, never from the result of the round
      // before.
      r.output = input;
      r.retried = attempt > 0;
      std::optional<std::set<std::size_t>> installed;
      // With crossings read at onsets 4 and 9 in round 0 and at 6 in round 1, round 1 forbids {4,
      // 9} and round 2 forbids {4, 6, 9}. Round 3 forbids every tune onset.
      if (attempt == 1 || attempt == 2) installed = forbidden;
      if (attempt == 3) {
        installed.emplace();
        for (std::size_t i = 0; i < song.tune.size(); ++i) installed->insert(i);
      }
      {
        const Forbidden guard(std::move(installed), stage.guard_proper_order);
        r.ran = apply_once(request, r.output, stage, chord_states);
      }
      const StageCost cost = last_stage_cost();
      spent = search::sat_add(spent, cost.charged);
      // Booked before the early return below, so the work of a round that did not run is counted
      // too.
      crossing_guard::set_spent(spent);
      if (!r.ran) return r;
      const std::vector<Part> parts = stage_parts(r.output);
      const crossing_guard::Reading reading =
          crossing_guard::read_against(view(parts), reference ? &*reference : nullptr);
      report.attempts.emplace_back(reading.spans_found, reading.crossings.size());
      report.inherited = reading.inherited;
      r.new_crossings = reading.crossings.size();
      r.capped = cost.capped || r.output.stageFallback.has_value();
      // No further round follows a capped one. It is called "cap" only if crossings remain;
      // without them it is "clean", and apply_inner still checks the guarantee lines if it was a
      // retry.
      if (cost.capped) {
        r.outcome = r.new_crossings != 0 ? "cap" : "clean";
        return r;
      }
      if (r.new_crossings == 0 || r.output.stageFallback || attempt == 3) {
        r.outcome = r.new_crossings == 0 ? "clean" : r.output.stageFallback ? "cap" : "every onset";
        return r;
      }
      forbidden.insert(reading.onsets.begin(), reading.onsets.end());
    }
    return {};
  }
};

}  // namespace

bool partial_keeps_guarantees(const OracleInput& request, const model::Song& song, std::span<const Part> reference,
                              const rules::SongRules& song_rules, const VlStage& stage,
                              std::span<const Part> candidate) {
  // Without this return, the last onset, size minus 1, would wrap around.
  if (song.tune.empty()) return true;
  const std::optional<std::string_view> placement =
      request.placement ? std::optional<std::string_view>(*request.placement) : std::nullopt;
  context::Scope scope = context::Scope::for_request(song, request.preset, placement, stage);
  scope.scale_mask = context::scale_mask(request.scalePitchClasses, request.isMinor, request.tonic);
  scope.is_minor = request.isMinor;
  scope.parallel_allow = budgets::parallel_allow(request, song, stage);
  const search::JudgedView judged(song, candidate, scope, song_rules);
  const model::SongView& view = judged.view();
  const std::size_t last = song.tune.size() - 1;
  const faults::Faults c = faults::faults_lean(view, candidate, scope, 0, last, !scope.full_lines);
  const faults::Faults r = faults::faults_lean(view, reference, scope, 0, last, !scope.full_lines);
  const std::vector<std::string_view> lines = faults::applicable_lines(scope);
  for (const std::string_view line : kGuaranteeLines) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) continue;
    // Only a rise fails: against 2 faults in the reference, 1 or 2 pass and 3 fails. Lines are not
    // offset against each other.
    if (c.get(line) > r.get(line)) return false;
  }
  return true;
}

// The answer tells whether the stage ran, not whether its result was kept: a refused result also
// returns true, with the input's contents and the fallback mark in the output.
bool apply_inner(const OracleInput& request, OracleOutputHashed& output, const VlStage& stage,
                 const std::vector<tier2_types::ChordState>& chord_states) {
  crossing_guard::set_report(std::nullopt);
  if (!stage.crossing_guard || (request.preset != "basic-triads" && request.preset != "four-part-satb"))
    return apply_once(request, output, stage, chord_states);
  const OracleOutputHashed input = output;
  const std::vector<Part> input_parts = stage_parts(output);
  const std::optional<model::Song> song = context::song(request, output.chordPitchClassesByPosition,
                                                        output.chordRoots, output.chordQualities, stage.engine_split);
  if (!song) return apply_once(request, output, stage, chord_states);
  std::optional<std::string_view> placement;
  if (request.placement) placement = *request.placement;
  const bool crossing = request.tuneCrossingAllowed.value_or(false);
  const rules::SongRules song_rules =
      rules::SongRules::for_request(request, input, song->tune.size(), stage, chord_states);
  crossing_guard::GuardReport report;
  const Guarded guarded{request, input, input_parts, *song, chord_states,
                        crossing_guard::side(placement, crossing), report};
  AttemptResult attempt = guarded.loop(stage);
  if (!attempt.ran) {
    output = std::move(attempt.output);
    crossing_guard::set_spent(0);
    crossing_guard::set_report(std::move(report));
    return false;
  }
  report.outcome = attempt.outcome;
  report.new_crossings = attempt.new_crossings;
  std::optional<std::string> reason;
  // A "cap" outcome is exempt from both refusals, even with crossings left.
  if (attempt.outcome != "cap") {
    if (attempt.new_crossings != 0) {
      reason = "refused span";
    } else if (attempt.retried &&
               !partial_keeps_guarantees(request, *song, input_parts, song_rules, stage, stage_parts(attempt.output))) {
      reason = "guarantee line";
    }
  }
  if (reason && stage.hold_retry && stage.held_hold && held::held_applies(request)) {
    VlStage unheld = stage;
    unheld.held_hold = false;
    AttemptResult retry = guarded.loop(unheld);
    // The rerun replaces the first result only if it passes every test at once; the guarantee
    // lines are checked here even if its first round succeeded.
    const bool clean = retry.ran && retry.new_crossings == 0 && !retry.capped && !retry.output.stageFallback &&
                       partial_keeps_guarantees(request, *song, input_parts, song_rules, stage,
                                                stage_parts(retry.output));
    if (clean) {
      attempt = std::move(retry);
      reason.reset();
      report.rerun_reason = "clean";
    } else {
      report.rerun_reason = retry.capped ? "cap" : "not clean";
    }
  }
  report.stage_reason = reason;
  if (reason) {
    output = input;
    output.stageFallback = "crossing guard";
  } else {
    output = std::move(attempt.output);
  }
  crossing_guard::set_spent(0);
  crossing_guard::set_report(std::move(report));
  return true;
}

}  // namespace harmony_core::engine::voice_leading_stage
