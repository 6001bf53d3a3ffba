// Generation of "four-part-satb" with the melody as the soprano over three
// voices below, on a stepwise C-major line of 64 notes: the time of one
// request with the four-part integrity pass at each of its calls.

#include <benchmark/benchmark.h>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

void BM_FourPartSatbSopranoOverThreeBelow(benchmark::State& state) {
  tsr_bench::time_plan_generate(state, tsr_bench::stepwise_request(
      64, 3, "four-part-satb", R"(,"placement":"below","resolvedFourPartRole":"soprano")"));
}

BENCHMARK(BM_FourPartSatbSopranoOverThreeBelow)->Unit(benchmark::kMillisecond);

}  // namespace
