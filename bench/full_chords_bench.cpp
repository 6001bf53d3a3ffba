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
  tsr_bench::time_plan_generate(state, tsr_bench::stepwise_request(notes, 3, "basic-triads", R"(,"placement":"both")"));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_FullChordsCell)->Arg(64)->Arg(256)->ArgName("notes")->Unit(benchmark::kMillisecond);

}  // namespace
