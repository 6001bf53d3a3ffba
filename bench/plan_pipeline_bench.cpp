// The planning pipeline on the default route ("simultaneous-viterbi-tier3")
// for melodies of growing length and one or three voices, and each route on a
// 64-note melody.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

// Parses the request once, outside the timed loop, so the measured time covers the planning call
// and its checks but not the JSON parsing. A parse failure, a refused plan or a different route
// ends the run with an error, so no timing is reported for the wrong work.
void BM_PlanPipeline(benchmark::State& state) {
  const auto notes = static_cast<std::size_t>(state.range(0));
  const auto voices = static_cast<int>(state.range(1));
  auto request =
      tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(tsr_bench::stepwise_request(notes, voices));
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto response = harmony_core::api::plan_pipeline(request.value());
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      return;
    }
    if (response.value().route != "simultaneous-viterbi-tier3") {
      state.SkipWithError("the request did not take the default route");
      return;
    }
    benchmark::DoNotOptimize(response);
  }
  state.SetComplexityN(state.range(0));
}

// One request per route: the route it must take, its voice count and the
// voice-leading switches that choose it.
struct RouteCase {
  const char* route;
  int voices;
  // Spliced into the request's JSON text, so a non-empty value must begin with its own comma; an
  // empty one adds nothing.
  const char* switches;
};
// The row index is the benchmark's argument, so reordering rows changes which route a given
// "route:N" result means. Voice count alone can decide the route: with no switches, three voices
// expect the first row's route and two expect "hybrid-multi-voice".
constexpr RouteCase kRouteCases[] = {
    {"simultaneous-viterbi-tier3", 3, ""},
    {"per-voice-viterbi", 3, R"(,"candidateStrategy":"pedal-voice")"},
    {"shell-fill", 3, R"(,"useShellFillAt3v":true)"},
    {"hybrid-multi-voice", 2, ""},
    {"counterpoint", 1, R"(,"useSingleVoiceCounterpoint":true)"},
};

void BM_PlanPipelineRoute(benchmark::State& state) {
  const RouteCase& c = kRouteCases[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.route);
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(
      tsr_bench::stepwise_request(64, c.voices, "basic-triads", "", c.switches));
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto response = harmony_core::api::plan_pipeline(request.value());
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      return;
    }
    // Catches a change in route selection that would otherwise time another route under this
    // label.
    if (response.value().route != c.route) {
      state.SkipWithError("the request did not take its route");
      return;
    }
    benchmark::DoNotOptimize(response);
  }
}

// DenseRange includes its upper end, so the five rows give 0 to 4; without the -1 the last run
// would index past the table.
BENCHMARK(BM_PlanPipelineRoute)
    ->DenseRange(0, static_cast<int>(std::size(kRouteCases)) - 1)
    ->ArgName("route")
    ->Unit(benchmark::kMillisecond);

// Four lengths by two voice counts make eight runs; the list order must match range(0) and
// range(1).
BENCHMARK(BM_PlanPipeline)
    ->ArgsProduct({{16, 64, 256, 1024}, {1, 3}})
    ->ArgNames({"notes", "voices"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
