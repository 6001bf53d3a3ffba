// The generation driver: plan_generate, the four-part re-run policy and the
// single generation, plain or through the voice-leading stage.

#include "api/generation_driver.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "adapter/output_adapter_range_policy.hpp"
#include "adapter/output_adapter_spacing_rebuild.hpp"
#include "api/four_part_measures.hpp"
#include "request/progress.hpp"
#include "api/request_chain.hpp"
#include "api/request_work.hpp"
#include "planning/harmonic_skeleton.hpp"
#include "repair/generate_output_wrapping.hpp"
#include "repair/keyboard_clamp.hpp"
#include "request/defaults.hpp"
#include "request/spread_semantics.hpp"
#include "request/work_count.hpp"
#include "routes/route_pipelines.hpp"
#include "stage/idiom.hpp"
#include "stage/position.hpp"
#include "stage/search.hpp"
#include "tessiro/numeric.hpp"

namespace harmony_core::api {

namespace generation_driver {

using engine::input_adapter::lane_on;
namespace vls = engine::voice_leading_stage;

// Picks the path by testing the switch-offs first, so a switched-off request never reaches the
// stage even when stage.run is set. A lone counterpoint voice is switched off by its side: with
// one voice placed "below", cm_below_off is enough, while cm_above_off has no effect on it.
GenerationPath generation_path(const OracleInput& request, const VlStage& stage) {
  const std::int64_t voices = vls::rounded_voice_count(request.voiceCount);
  const bool counterpoint_solo = request.preset == "counterpoint" && voices == 1;
  const auto placed = [&](std::string_view side) { return request.placement && *request.placement == side; };
  const std::uint8_t bit = vls::one_voice_bit(request);
  const bool one_voice_off = (stage.one_voice_off & bit) != 0;
  if ((stage.cm_below_off && counterpoint_solo && placed("below")) ||
      (stage.cm_above_off && counterpoint_solo && placed("above")) || one_voice_off) {
    // The ending pass needs all three flags. A request switched off only by its counterpoint side
    // gives SwitchedOff, even with both ending flags set.
    return stage.ends_root_1v && stage.ends_root && one_voice_off ? GenerationPath::OneVoiceEnding
                                                                  : GenerationPath::SwitchedOff;
  }
  // A preset whose declaration is 2 or more takes the chain alone, even with the stage on.
  if (!stage.run || vls::idiom::declaration(request.preset) >= 2) return GenerationPath::Plain;
  return GenerationPath::Stage;
}

bool position_following_applies(const OracleInput& request, bool position_enabled) {
  if (!position_enabled) return false;
  // A count that converts to 0 leaves no harmony voice to spread.
  if (tsr::saturating_cast<std::uint64_t>(request.voiceCount) == 0) return false;
  if (request.preset != "basic-triads" && request.preset != "smooth-pop-chords") return false;
  const std::string_view spread =
      engine::spread_semantics::resolve_shared_spread_ui_level(shared_of(request.advancedShaping));
  return spread != "normal";
}

// Works on a copy and leaves the caller's request whole, because the finishing steps after the
// stage still read the original humanizeLevel and durationMode.
PlanPipelineRequest prepared_request(const PlanPipelineRequest& request, bool humanize_after_stage,
                                     bool articulation_after_stage) {
  PlanPipelineRequest prepared = request;
  OracleInput& in = prepared.input;
  in.vl1_voicing = engine::vl1_voicing::Vl1Voicing{};
  in.hp7a_spacing_lane = false;
  if (!lane_on(request.input.keep_parallel_side_before_stage)) in.parallel_side_for_stage = true;
  // Stage options are replaced by the default set, not by an empty optional. Two requests that
  // differ only in vl_stage thus give equal prepared copies, and PreparedRuns::run can answer the
  // second from the first.
  in.vl_stage = VlStage{};
  if (humanize_after_stage) in.humanizeLevel = "off";
  if (articulation_after_stage) in.durationMode = "normal";
  return prepared;
}

PlanPipelineRequest plain_run_key(const PlanPipelineRequest& request) {
  PlanPipelineRequest key = request;
  // Only an engaged vl_stage is touched. Keys for the rule on and the rule off then compare equal,
  // while a difference in another option still separates them.
  if (key.input.vl_stage) key.input.vl_stage->fp_outer_leap = false;
  return key;
}

// Gives nullopt, not an empty vector, so that the caller copies the stage input only when there
// are pins.
std::optional<std::vector<double>> pinned_positions(const std::vector<PinnedSkeletonChord>& pins) {
  if (pins.empty()) return std::nullopt;
  std::vector<double> positions;
  positions.reserve(pins.size());
  for (const PinnedSkeletonChord& p : pins) positions.push_back(p.position);
  return positions;
}

bool keep_hop_exempt_rerun(const std::vector<types::Note>& melody, const std::vector<OutputHarmonyVoice>& first,
                           const std::vector<OutputHarmonyVoice>& rerun) {
  // The gain must be strict: with 2 perfects in both results the first stays. With 2 against 1 the
  // re-run goes on to the other tests.
  if (outer_leap_perfects(melody, rerun) >= outer_leap_perfects(melody, first)) return false;
  if (wide_leaps(rerun) > wide_leaps(first)) return false;
  const FpLines a = fp_lines(melody, first);
  const FpLines b = fp_lines(melody, rerun);
  // Each count is held to its own limit and none can pay for another. A re-run that removes three
  // unison onsets but adds one high bass note, say 4 against 3, is turned down.
  return b.static_lines <= a.static_lines && b.unison_onsets <= a.unison_onsets &&
         b.silent_voices <= a.silent_voices && b.wide_spacing_onsets <= a.wide_spacing_onsets &&
         b.high_bass_notes <= a.high_bass_notes;
}

PlanningSlots PlanningSlots::read() {
  namespace hs = engine::harmonic_skeleton;
  PlanningSlots slots;
  // Read without emptying them.
  slots.finalNoteChord = hs::take_final_note_chord();
  // Taking a slot empties it, so the value is put back at once. The tune bass report below needs
  // the same pair of calls, while the applied plan is only looked at.
  hs::set_final_note_chord(slots.finalNoteChord);
  slots.appliedPlan = hs::applied_plan();
  slots.tuneBassReport = hs::take_tune_bass_report();
  hs::set_tune_bass_report(slots.tuneBassReport);
  return slots;
}

// Sets all three slots, also those that were empty when read, so nothing from a run made in
// between stays behind.
void PlanningSlots::restore() const {
  namespace hs = engine::harmonic_skeleton;
  hs::set_final_note_chord(finalNoteChord);
  hs::publish_applied_plan(appliedPlan);
  hs::set_tune_bass_report(tuneBassReport);
}

// Keeps at most one run, the first that succeeds and has a charge. If A is kept and B is then
// asked for, B is made and returned but not stored, and a later A is still answered from the
// store.
tsr::Result<PlanGenerateResponse> PreparedRuns::run(const PlanPipelineRequest& prepared, bool following,
                                                    std::vector<ChordState>* sink, const Make& make) {
  // The sink flag is part of the match because a run made without a sink has no chord states to
  // hand over. The charge comes last, so it is tried only for a run that matches; if it is
  // refused, the run is made afresh.
  if (kept_ && kept_->following == following && kept_->sinks == (sink != nullptr) && kept_->prepared == prepared &&
      engine::work_count::charge_again(kept_->charge)) {
    kept_->slots.restore();
    if (sink != nullptr) *sink = kept_->chordStates;
    return kept_->response;
  }
  // Must stand before make(), since its charge describes the work done from here on.
  const engine::work_count::RunRecord record;
  auto result = make();
  const std::optional<engine::work_count::RunCharge> charge = record.charge();
  // A failed run is never kept, so asking for it again runs it again.
  if (kept_ || !result.ok() || !charge) return result;
  // The slots are read straight after the run, before later work can change them. The result is
  // copied in, because the caller goes on to edit the one it receives.
  Kept kept{prepared, following, sink != nullptr, result.value(), {}, PlanningSlots::read(), *charge};
  if (sink != nullptr) kept.chordStates = *sink;
  kept_ = std::move(kept);
  return result;
}

// Works as run does, but keeps only the plan and matches on the key alone. A run that misses in
// run because its sink differs can therefore still reuse the plan.
tsr::Result<PlanPipelineResponse> PreparedRuns::plan(const PlanPipelineRequest& key, const MakePlan& make) {
  if (kept_plan_ && kept_plan_->key == key && engine::work_count::charge_again(kept_plan_->charge)) {
    kept_plan_->slots.restore();
    return kept_plan_->planned;
  }
  const engine::work_count::RunRecord record;
  auto result = make();
  const std::optional<engine::work_count::RunCharge> charge = record.charge();
  if (kept_plan_ || !result.ok() || !charge) return result;
  kept_plan_ = KeptPlan{key, result.value(), PlanningSlots::read(), *charge};
  return result;
}

}  // namespace generation_driver

namespace {

namespace gd = generation_driver;
using engine::input_adapter::lane_on;

// The chord positions of a result, as a refusal names them: the notes of its
// longest voice.
std::size_t output_positions(const engine::output_adapter_types::OracleOutputHashed& output) {
  std::size_t positions = 0;
  for (const auto& voice : output.voices) positions = std::max(positions, voice.notes.size());
  return positions;
}

// A plain run of the request chain whose plan `runs` keeps under `key`.
tsr::Result<PlanGenerateResponse> plain_run(const PlanPipelineRequest& request, const PlanPipelineRequest& key,
                                            std::vector<ChordState>* sink, gd::PreparedRuns& runs) {
  // The plan is made from the request but stored under the key, so the two may differ only in what
  // planning does not read. The second half of the chain takes the request itself and runs for
  // each call.
  TSR_TRY(planned, runs.plan(key, [&] { return plan_generate_today_plan(request); }));
  return plan_generate_today_from(request, std::move(planned), sink);
}

// The stage path: a prepared run of the chain, the stage, then the finishing
// steps the prepared run held back. A declining stage gives the plain result.
tsr::Result<PlanGenerateResponse> generate_through_stage(const PlanPipelineRequest& request,
                                                         const engine::voice_leading_stage::VlStage& stage,
                                                         bool humanize_after_stage, bool articulation_after_stage,
                                                         gd::PreparedRuns& runs) {
  const OracleInput& in = request.input;
  const PlanPipelineRequest prepared = gd::prepared_request(request, humanize_after_stage, articulation_after_stage);
  std::vector<ChordState> chord_states;
  // Without confirmed passes no chord states are collected, and the stage is given an empty list.
  std::vector<ChordState>* sink = stage.confirmed_passes ? &chord_states : nullptr;
  const bool following =
      gd::position_following_applies(in, engine::voice_leading_stage::position::position_enabled());
  // Under position following the whole chain runs inside the wrapper and its plan is not kept. The
  // same prepared request gives a different run in the two modes, which is why `following` is
  // passed to runs.run as well.
  auto prepared_run = [&]() -> tsr::Result<PlanGenerateResponse> {
    if (!following) return plain_run(prepared, prepared, sink, runs);
    return engine::output_adapter_spacing_rebuild::with_position_following(
        [&] { return plan_generate_today_with(prepared, sink); });
  };
  TSR_TRY(result, runs.run(prepared, following, sink, prepared_run));

  // Lives at function level because stage_input may refer to it until the stage has finished.
  std::optional<OracleInput> pinned_input;
  if (auto positions = gd::pinned_positions(request.pinnedChords)) {
    pinned_input = in;
    pinned_input->pinned_positions = std::move(positions);
  }
  const OracleInput& stage_input = pinned_input ? *pinned_input : in;

  // Compares the stage's input with the parts the run really produced, and returns an error before
  // the stage edits anything.
  if (auto mismatch = engine::voice_leading_stage::parts_mismatch(
          stage_input, result.output.voices.size(), result.output.chordPitchClassesByPosition, stage))
    return tsr::error(std::move(*mismatch));

  // The stage's work counts before it starts; a request whose work is then
  // spent is refused here, not generated again plainly.
  engine::work_count::advance_passes(stage_work(in.melodyNotes.size(), result.output.voices.size()));
  if (!engine::work_count::within_budget(0)) {
    return tsr::error(engine::work_count::too_large_text(output_positions(result.output), in.voiceCount));
  }
  progress::report(progress::GenerateStage::VoiceLeading);
  // The stage edits result.output in place. When it declines, the prepared result can't be
  // returned, as its humanize and articulation may be held back and its voicing options cleared.
  // The chain runs again from the original request, with no sink because nothing reads the chord
  // states any more.
  if (!engine::voice_leading_stage::apply(stage_input, result.output, stage, chord_states))
    return plan_generate_today_with(request, nullptr);

  // The finishing steps run in a fixed order on the stage's output: keyboard clamp, leading-tone
  // guard, articulation, humanize. Each works on what the one before has left.
  auto& voices = result.output.voices;
  if (!engine::defaults::switches::no_keyboard_clamp())
    static_cast<void>(engine::keyboard_clamp::clamp_to_keyboard_counted(voices, in.melodyNotes));
  run_applied_leading_tone_guard_if_on(in.preset, result.output, in.melodyNotes, in.isMinor, in.tonic);
  // Uses the request's own durationMode, since the prepared copy was set to "normal". The overlaps
  // are trimmed second so that the trim sees the articulated notes.
  if (articulation_after_stage) {
    engine::generate_output_wrapping::apply_articulation_to_output(voices, in.durationMode);
    engine::generate_output_wrapping::trim_same_pitch_overlaps(voices);
  }
  // Skipped when humanize was not held back; the chain has then applied the request's level
  // already, and a second pass would double it.
  if (humanize_after_stage) {
    engine::generate_output_wrapping::apply_humanize_to_output_floored(voices, in.humanizeLevel,
                                                                       lane_on(in.humanize_floor), in.tempo);
  }
  return result;
}

}  // namespace

tsr::Result<PlanGenerateResponse> plan_generate_with_options_once(const PlanPipelineRequest& request,
                                                                  bool humanize_after_stage,
                                                                  bool articulation_after_stage,
                                                                  gd::PreparedRuns& runs) {
  const OracleInput& in = request.input;
  // Held until the function returns, so it covers the chain run as well as the stage.
  const auto bass_scope =
      engine::output_adapter_range_policy::scope_four_part_bass(engine::route_pipelines::four_part_bass_index(in));
  const engine::voice_leading_stage::VlStage stage = engine::voice_leading_stage::resolve(in);

  switch (gd::generation_path(in, stage)) {
    case gd::GenerationPath::OneVoiceEnding: {
      PlanPipelineRequest off = request;
      off.input.vl_stage = engine::voice_leading_stage::VlStage{};
      std::vector<ChordState> chord_states;
      std::vector<ChordState>* sink = stage.confirmed_passes ? &chord_states : nullptr;
      // The same sink goes to both calls: run fills it from the store on a match, and plain_run
      // fills it when the run is made.
      TSR_TRY(result, runs.run(off, false, sink, [&] { return plain_run(off, off, sink, runs); }));
      // Takes the original input and the resolved stage, because `off` has had its stage options
      // cleared. It edits the returned copy, not the kept run.
      engine::voice_leading_stage::ends_1v_post(in, result.output, stage, chord_states);
      return result;
    }
    case gd::GenerationPath::SwitchedOff: {
      PlanPipelineRequest off = request;
      off.input.vl_stage = engine::voice_leading_stage::VlStage{};
      // Goes back through the re-run policy, which makes its own PreparedRuns, so nothing made
      // here is kept in `runs`.
      return plan_generate_with_options(off, humanize_after_stage, articulation_after_stage);
    }
    case gd::GenerationPath::Plain: {
      // The run is stored under the key but made from the request, so a re-run without the
      // outer-leap rule finds the first run again.
      const PlanPipelineRequest key = gd::plain_run_key(request);
      return runs.run(key, false, nullptr, [&] { return plain_run(request, key, nullptr, runs); });
    }
    case gd::GenerationPath::Stage:
      break;
  }
  return generate_through_stage(request, stage, humanize_after_stage, articulation_after_stage, runs);
}

// Makes one generation, then at most two more that share `runs`. The second is taken if it has
// fewer wide leaps; otherwise the third is weighed against the first, never against the second.
tsr::Result<PlanGenerateResponse> plan_generate_with_options(const PlanPipelineRequest& request,
                                                             bool humanize_after_stage, bool articulation_after_stage) {
  gd::PreparedRuns runs;
  TSR_TRY(first, plan_generate_with_options_once(request, humanize_after_stage, articulation_after_stage, runs));
  const OracleInput& in = request.input;
  const engine::voice_leading_stage::VlStage stage = engine::voice_leading_stage::resolve(in);
  if (!stage.fp_outer_leap || in.preset != "four-part-satb") return first;

  // Without the outer-leap rule, when the first result leaps wide.
  const std::size_t first_wide = wide_leaps(first.output.voices);
  if (first_wide > 0) {
    PlanPipelineRequest no_outer_leap = request;
    // Starts from the resolved stage, so vl_stage is engaged before its flag is cleared, even if
    // the request carried none.
    no_outer_leap.input.vl_stage = stage;
    no_outer_leap.input.vl_stage->fp_outer_leap = false;
    TSR_TRY(second,
            plan_generate_with_options_once(no_outer_leap, humanize_after_stage, articulation_after_stage, runs));
    // With 3 wide leaps in the first result, 2 in the second returns it at once, without looking
    // at outer perfects. Another 3 drops it and the policy goes on.
    if (wide_leaps(second.output.voices) < first_wide) return second;
  }

  // With outer-voice hops exempted, when the outer parts leap into perfects.
  if (outer_leap_perfects(in.melodyNotes, first.output.voices) == 0) return first;
  // Called on the spot so that the exemption ends with this generation and does not reach the
  // comparison below or later requests.
  auto third = [&] {
    const engine::voice_leading_stage::search::HopExemptScope exempt(true);
    return plan_generate_with_options_once(request, humanize_after_stage, articulation_after_stage, runs);
  }();
  if (!third.ok()) return std::move(third).take_error();
  if (gd::keep_hop_exempt_rerun(in.melodyNotes, first.output.voices, third.value().output.voices)) return third;
  return first;
}

// Validates and checks sizes on the caller's request, then fills the defaults into a copy and
// hands that to the re-run policy.
tsr::Result<PlanGenerateResponse> plan_generate(const PlanPipelineRequest& request) {
  // Opened first and held to the end, so the work of up to three generations and the last budget
  // check fall in one request.
  const engine::work_count::RequestScope work_scope;
  TSR_TRY_STATUS(engine::input_adapter::validate_request(request.input));
  // Before the request is copied for its runs.
  TSR_TRY_STATUS(engine::harmonic_skeleton::check_melody_size(request.input.melodyNotes));
  TSR_TRY_STATUS(engine::harmonic_skeleton::check_phrases(request.input.melodyNotes, request.phrases));
  PlanPipelineRequest completed = request;
  engine::defaults::fill_1_1_with(completed.input, engine::defaults::Off::from_env());
  TSR_TRY(result, plan_generate_with_options(completed, engine::voice_leading_stage::humanize_after_stage_enabled(),
                                             engine::voice_leading_stage::articulation_after_stage_enabled()));
  // The passes after the request chain (the voice-leading stage's) stop once
  // the request's work is spent: such a request is refused here.
  if (!engine::work_count::within_budget(0)) {
    return tsr::error(engine::work_count::too_large_text(output_positions(result.output), completed.input.voiceCount));
  }
  return result;
}

// Goes straight to the re-run policy. Validation, default filling and the final budget check are
// done by plan_generate, not here.
tsr::Result<PlanGenerateResponse> plan_generate_with(const PlanPipelineRequest& request, bool humanize_after_stage) {
  return plan_generate_with_options(request, humanize_after_stage,
                                    engine::voice_leading_stage::articulation_after_stage_enabled());
}

}  // namespace harmony_core::api
