// plan_generate for every preset the voice-leading stage serves, three
// voices below a stepwise melody of 64, 256, 1,024 and 4,096 notes; the
// largest requests also report the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstddef>
#include <string>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

constexpr const char* kPresets[] = {"basic-triads",     "four-part-satb",    "close-harmony", "gospel-voicings",
                                    "quartal-voicings", "smooth-pop-chords", "counterpoint"};

void BM_PlanGenerateGrowth(benchmark::State& state) {
  const char* preset = kPresets[static_cast<std::size_t>(state.range(0))];
  const auto notes = static_cast<std::size_t>(state.range(1));
  state.SetLabel(preset);
  tsr_bench::time_plan_generate(state, tsr_bench::stepwise_request(notes, 3, preset, R"(,"placement":"below")"));
  if (notes >= 4096) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
}

void GrowthArgs(benchmark::internal::Benchmark* b) {
  for (int p = 0; p < static_cast<int>(std::size(kPresets)); ++p) {
    for (const int n : {64, 256, 1024, 4096}) b->Args({p, n});
  }
}

// One run of a short case swings by a fifth on a shared machine, so each size
// is run five times and the ratios are read off the medians.
BENCHMARK(BM_PlanGenerateGrowth)
    ->Apply(GrowthArgs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
