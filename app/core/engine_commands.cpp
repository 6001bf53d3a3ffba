/*
 * Bridges page commands to the harmony engine and the notation core. The four planning commands
 * share one template, run_planning, and differ only in a constant description that supplies the
 * engine operation and the texts for log and errors. A request is read on the calling thread,
 * worked on in the blocking pool, and answered from the completion callback through a copied
 * responder. The notation command follows the same path with plain strings, while the chord
 * alternatives and the core info are computed and answered in place.
 */
#include "core/engine_commands.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "app_services/log.hpp"
#include "planning/vertical_sonority_analyzer.hpp"
#include "harmony_core/api.hpp"
#include "notation_core/dispatch.hpp"

namespace app_lib::engine_commands {
namespace {

namespace api = harmony_core::api;
using tsr::json::number_to_string;

constexpr std::string_view kTarget = "app_lib";

// Values of the log record, taken before the request moves to the pool.
struct LogValues {
  // Printed as the preset or as the route, depending on which planning command writes the line.
  std::string id;  // preset id, or the skeleton mode
  std::size_t notes = 0;
};

// Describes one planning command. The members are plain function pointers, so the lambdas filling
// the last two must capture nothing; what they need from the request comes in through LogValues.
template <class Request, class Response>
struct Planning {
  std::string_view task_text;
  tsr::Result<Response> (*operation)(const Request&);
  LogValues (*log_values)(const Request&);
  std::string (*success)(const LogValues&, const Response&);
  std::string (*failure)(const LogValues&, const std::string&);
};

// The planning object must have static storage, because both callbacks keep a pointer to it after
// this function returns. The constants below meet this; a local or temporary one would leave the
// pointer dangling.
template <class Request, class Response>
void run_planning(Call& call, const Planning<Request, Response>& planning) {
  // Held by shared pointer so that the pool job takes the request over without copying its
  // contents.
  auto request = std::make_shared<Request>();
  if (!call.arg("request", *request)) return;
  // Taken now because the job frees the request before the completion callback writes the log.
  LogValues log_values = planning.log_values(*request);
  Responder reply = call.responder();
  const Planning<Request, Response>* p = &planning;
  run_blocking<tsr::Result<Response>>(
      call.app().pools(),
      [p, request]() mutable {
        auto result = p->operation(*request);
        // Lets go of the request as soon as the engine is done, so it does not stay in memory
        // while the response is logged and written as JSON.
        request.reset();
        return result;
      },
      [p, reply, log_values](Joined<tsr::Result<Response>> joined) mutable {
        // No result at all means the job itself failed; the page gets the command's task text
        // followed by the failure, and the log lines below are skipped. An error returned by the
        // engine is logged and passed on unchanged.
        if (!joined.value) return reply.reject(std::string(p->task_text) + joined.failure);
        const tsr::Result<Response>& result = *joined.value;
        if (!result.ok()) {
          log::record(log::Level::Error, kTarget, [&] { return p->failure(log_values, result.error()); });
          return reply.reject(result.error());
        }
        log::record(log::Level::Info, kTarget, [&] { return p->success(log_values, result.value()); });
        reply.resolve(tsr::json::write_record(result.value()));
      });
}

LogValues input_values(const api::PlanPipelineRequest& r) { return {r.input.preset, r.input.melodyNotes.size()}; }
// The count is zero because the sonority report's log lines do not print it.
LogValues preset_only(const api::PlanPipelineRequest& r) { return {r.input.preset, 0}; }
LogValues skeleton_values(const api::PlanSkeletonRequest& r) { return {r.skeletonMode, r.melodyNotes.size()}; }

// The texts use the engine operation's name, plan_generate, not the command's name,
// plan_generate_full. With 8 melody notes and 4 resulting voices, the success line contains "8
// notes in", an arrow and "4 voices".
const Planning<api::PlanPipelineRequest, api::PlanGenerateResponse> kGenerate{
    "plan_generate task failed: ", &api::plan_generate, &input_values,
    [](const LogValues& v, const api::PlanGenerateResponse& r) {
      return "[Generate] plan_generate: route=" + r.route + ", preset=" + v.id + ", " + std::to_string(v.notes) +
             " notes in \u2192 " + std::to_string(r.output.voices.size()) + " voices, " + number_to_string(r.draws) +
             " draws";
    },
    [](const LogValues& v, const std::string& e) {
      return "[Generate] plan_generate FAILED (preset=" + v.id + "): " + e;
    }};

const Planning<api::PlanPipelineRequest, api::PlanPipelineResponse> kPipeline{
    "plan_pipeline task failed: ", &api::plan_pipeline, &input_values,
    [](const LogValues& v, const api::PlanPipelineResponse& r) {
      return "[Pipeline] plan_pipeline: route=" + r.route + ", preset=" + v.id + ", " + std::to_string(v.notes) +
             " notes in \u2192 " + std::to_string(r.tier3Output.voices.size()) + " voices, " +
             std::to_string(r.tier3Output.chordStates.size()) + " chords, " + number_to_string(r.draws) + " draws";
    },
    [](const LogValues& v, const std::string& e) {
      return "[Pipeline] plan_pipeline FAILED (preset=" + v.id + "): " + e;
    }};

// The route printed here is the mode the request asked for, kept in id; the other planning
// commands print the route from the response.
const Planning<api::PlanSkeletonRequest, api::PlanSkeletonResponse> kSkeleton{
    "plan_skeleton task failed: ", &api::plan_tier1_skeleton, &skeleton_values,
    [](const LogValues& v, const api::PlanSkeletonResponse& r) {
      return "[Skeleton] plan_skeleton: route=" + v.id + ", " + std::to_string(v.notes) + " notes in \u2192 " +
             std::to_string(r.harmonicSkeleton.skeleton.size()) + " chords, " +
             std::to_string(r.cadences.cadences.size()) + " cadences";
    },
    [](const LogValues& v, const std::string& e) {
      return "[Skeleton] plan_skeleton FAILED (route=" + v.id + "): " + e;
    }};

const Planning<api::PlanPipelineRequest, api::PlanSonorityReportResponse> kSonority{
    "plan_sonority_report task failed: ", &api::plan_sonority_report, &preset_only,
    [](const LogValues& v, const api::PlanSonorityReportResponse& r) {
      return "[SonorityReport] plan_sonority_report: route=" + r.route + ", preset=" + v.id + ", " +
             std::to_string(r.assessments.size()) + " assessments";
    },
    [](const LogValues& v, const std::string& e) {
      return "[SonorityReport] plan_sonority_report FAILED (preset=" + v.id + "): " + e;
    }};

}  // namespace

void plan_generate_full(Call& call) { run_planning(call, kGenerate); }
void plan_pipeline_full(Call& call) { run_planning(call, kPipeline); }
void plan_skeleton(Call& call) { run_planning(call, kSkeleton); }
void plan_sonority_report(Call& call) { run_planning(call, kSonority); }

void harmony_core_info(Call& call) {
  // The generic value keeps its keys sorted: "crate", "protocol", "version".
  call.answer(tsr::json::normalized(tsr::json::write_record(api::Info{})));
}

// The request is one string handed to the notation core as it is, and the core's answer goes back
// as a JSON string.
void notation_dispatch(Call& call) {
  auto request = std::make_shared<std::string>();
  if (!call.arg("request", *request)) return;
  Responder reply = call.responder();
  run_blocking<std::string>(
      call.app().pools(),
      [request]() mutable {
        std::string text = notation_core::dispatch(*request);
        request.reset();
        return text;
      },
      [reply](Joined<std::string> joined) mutable {
        // A failed job is turned into the notation core's own error text and resolved, not
        // rejected, so the page finds it where it reads the core's other answers. Only a missing
        // or mistyped request is rejected, by arg.
        std::string text = joined.value ? std::move(*joined.value)
                                        : notation_core::error("notation task failed: " + joined.failure);
        reply.resolve(Value(std::move(text)));
      });
}

void suggest_chord_alternatives(Call& call) {
  namespace analyzer = harmony_core::engine::vertical_sonority_analyzer;
  analyzer::PresetChordAlternativeInput input;
  if (!call.arg("input", input)) return;
  call.answer(tsr::json::Codec<std::vector<analyzer::PresetChordAlternative>>::write(
      analyzer::suggest_preset_chord_alternatives(input)));
}

}  // namespace app_lib::engine_commands
