// Generation through the voice-leading stage: 64-note requests of the two
// classical presets with the stage on and off, and a 512-note six-voice
// request with a compact spread. Counters: the candidates the stage's
// searches charged, the cost of the last round and the position pass's
// combinations.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "stage/position.hpp"
#include "stage/round.hpp"
#include "stage/search.hpp"
#include "stage/voice_leading_stage.hpp"
#include "tessiro/json/record.hpp"

namespace {

namespace vls = harmony_core::engine::voice_leading_stage;

constexpr const char* kPresets[] = {"four-part-satb", "basic-triads"};

void generate(benchmark::State& state, harmony_core::api::PlanPipelineRequest& request) {
  double candidates = 0;
  double combinations = 0;
  double cost = 0;
  for (auto _ : state) {
    vls::position::reset_combinations_tried();
    auto response = harmony_core::api::plan_generate(request);
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      return;
    }
    candidates = static_cast<double>(vls::search::work_now());
    combinations = static_cast<double>(vls::position::combinations_tried());
    cost = static_cast<double>(vls::last_stage_cost().charged);
    benchmark::DoNotOptimize(response);
  }
  state.counters["candidates"] = candidates;
  state.counters["positionCombinations"] = combinations;
  state.counters["roundCostNs"] = cost;
}

void BM_StageGenerate64(benchmark::State& state) {
  const char* preset = kPresets[static_cast<std::size_t>(state.range(0))];
  const bool stage_on = state.range(1) != 0;
  state.SetLabel(std::string(preset) + (stage_on ? " stage on" : " stage off"));
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(
      tsr_bench::stepwise_request(64, 3, preset, R"(,"placement":"below")"));
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  if (!stage_on) {
    request.value().input.vl_stage = vls::VlStage::production();
    request.value().input.vl_stage->run = false;
  }
  generate(state, request.value());
}
BENCHMARK(BM_StageGenerate64)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The search grows faster than linear with the song: few iterations.
void BM_StageGenerate512SixVoices(benchmark::State& state) {
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(tsr_bench::stepwise_request(
      512, 6, "basic-triads", R"(,"placement":"below","advancedShaping":{"shared":{"spread":0.2}})"));
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  generate(state, request.value());
}
BENCHMARK(BM_StageGenerate512SixVoices)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
