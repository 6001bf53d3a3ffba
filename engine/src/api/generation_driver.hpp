#pragma once
// The generation driver: the four-part re-run policy around single
// generations, each made plainly through the request chain or through the
// voice-leading stage. Besides the driver this header offers the decisions it
// takes, as pure functions.

#include <functional>
#include <optional>
#include <vector>

#include "harmony_core/api.hpp"
#include "planning/harmonic_skeleton_ending.hpp"
#include "request/work_count.hpp"
#include "stage/voice_leading_stage.hpp"
#include "voicing/tier2_types.hpp"

namespace harmony_core::api {

namespace generation_driver {

using engine::tier2_types::ChordState;
using engine::voice_leading_stage::VlStage;

// The planning slots a run leaves, as it left them.
struct PlanningSlots {
  std::optional<engine::harmonic_skeleton::FinalNoteChord> finalNoteChord;
  std::optional<engine::harmonic_skeleton::AppliedPlan> appliedPlan;
  std::optional<engine::harmonic_skeleton::TuneBassReport> tuneBassReport;
  // The slots as they are, left as they are.
  static PlanningSlots read();
  // The slots become these.
  void restore() const;
};

// The prepared runs of one request's generations (and its plain runs, by
// their keys). The four-part re-runs make the same prepared run again: its
// request carries no stage options, and the stage's own switches reach only
// the stage. The first is kept with
// the chord states and planning slots it left and the counters it left, and
// given again in place of a run of the same request, adding no work to the
// request's (it does none); outside a request the run is made.
class PreparedRuns {
 public:
  using Make = std::function<tsr::Result<PlanGenerateResponse>()>;
  // The prepared run of `prepared` (`following`: under position following;
  // `sink`: receives its chord states), made by `make` or given again.
  tsr::Result<PlanGenerateResponse> run(const PlanPipelineRequest& prepared, bool following,
                                        std::vector<ChordState>* sink, const Make& make);

  // The plan of a plain run of `key`, made by `make` or given again as `run`
  // gives a run.
  using MakePlan = std::function<tsr::Result<PlanPipelineResponse>()>;
  tsr::Result<PlanPipelineResponse> plan(const PlanPipelineRequest& key, const MakePlan& make);

 private:
  struct KeptPlan {
    PlanPipelineRequest key;
    PlanPipelineResponse planned;
    PlanningSlots slots;
    engine::work_count::RunCharge charge;
  };
  std::optional<KeptPlan> kept_plan_;
  struct Kept {
    PlanPipelineRequest prepared;
    bool following = false;
    bool sinks = false;
    PlanGenerateResponse response;
    std::vector<ChordState> chordStates;
    PlanningSlots slots;
    engine::work_count::RunCharge charge;
  };
  std::optional<Kept> kept_;
};

}  // namespace generation_driver

// The four-part re-run policy: up to two more generations for
// "four-part-satb" while its outer-leap rule is on.
tsr::Result<PlanGenerateResponse> plan_generate_with_options(const PlanPipelineRequest& request,
                                                             bool humanize_after_stage, bool articulation_after_stage);

// One generation, plainly or through the voice-leading stage; `runs` keeps
// the prepared runs of the request's generations.
tsr::Result<PlanGenerateResponse> plan_generate_with_options_once(const PlanPipelineRequest& request,
                                                                  bool humanize_after_stage,
                                                                  bool articulation_after_stage,
                                                                  generation_driver::PreparedRuns& runs);

namespace generation_driver {

// How one generation is made.
enum class GenerationPath {
  OneVoiceEnding,  // stage switched off; plain chain with the one-voice ending pass
  SwitchedOff,     // stage switched off; the generation again with every stage option off
  Plain,           // the request chain alone
  Stage,           // a prepared run of the chain, then the voice-leading stage
};

GenerationPath generation_path(const OracleInput& request, const VlStage& stage);

// Whether the prepared run leaves the spread to the stage: the position
// switch on, a voice count of at least 1, a live-spread preset and a compact
// or open spread.
bool position_following_applies(const OracleInput& request, bool position_enabled);

// The copy of the request that the prepared run generates: no full-chords
// voicing or HP7a spacing, the parallel repair on both sides unless the
// request keeps its side, no stage options, and humanize (articulation) held
// back when it is applied after the stage.
PlanPipelineRequest prepared_request(const PlanPipelineRequest& request, bool humanize_after_stage,
                                     bool articulation_after_stage);

// What tells one plain run of the request chain from another: the request
// without its outer-leap rule. The chain reads that rule nowhere, nor the
// hop exemption (both reach only the stage), so the four-part re-runs of a
// plain generation make the same run again.
PlanPipelineRequest plain_run_key(const PlanPipelineRequest& request);

// The positions of the pinned chords, in list order; none without pins.
std::optional<std::vector<double>> pinned_positions(const std::vector<PinnedSkeletonChord>& pins);

// Whether the hop-exempt re-run replaces the first result: fewer outer-leap
// perfects, no more wide leaps and no line count higher than the first's.
bool keep_hop_exempt_rerun(const std::vector<types::Note>& melody,
                           const std::vector<engine::output_adapter_types::OutputHarmonyVoice>& first,
                           const std::vector<engine::output_adapter_types::OutputHarmonyVoice>& rerun);

}  // namespace generation_driver

}  // namespace harmony_core::api
