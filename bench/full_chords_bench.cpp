// plan_generate in the full-chords cell that runs the VL1 voicing, HP7a
// spacing and part order passes: "basic-triads", placement "both", three
// voices, over melodies of growing length.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

void BM_FullChordsCell(benchmark::State& state) {
  const auto notes = static_cast<std::size_t>(state.range(0));
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(
      tsr_bench::stepwise_request(notes, 3, "basic-triads", R"(,"placement":"both")"));
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto response = harmony_core::api::plan_generate(request.value());
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(response);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_FullChordsCell)->Arg(64)->Arg(256)->ArgName("notes")->Unit(benchmark::kMillisecond);

}  // namespace
