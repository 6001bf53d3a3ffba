// Generation of "basic-triads" with three voices in each placement ("below",
// "both", "both" with two voices above, "above") over a stepwise C-major line
// of 64 and 256 notes, to see that the three-voice finishing passes grow
// linearly with the melody.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

struct PlacementCase {
  const char* label;
  const char* fields;  // placement and above-voice count, each with a leading comma
};
constexpr PlacementCase kPlacements[] = {
    {"below", R"(,"placement":"below")"},
    {"both", R"(,"placement":"both")"},
    {"both-2-above", R"(,"placement":"both","aboveVoiceCount":2)"},
    {"above", R"(,"placement":"above")"},
};

void BM_BasicTriadsThreeVoices(benchmark::State& state) {
  const PlacementCase& c = kPlacements[static_cast<std::size_t>(state.range(0))];
  const auto notes = static_cast<std::size_t>(state.range(1));
  state.SetLabel(c.label);
  tsr_bench::time_plan_generate(state, tsr_bench::stepwise_request(notes, 3, "basic-triads", c.fields));
}

BENCHMARK(BM_BasicTriadsThreeVoices)
    ->ArgsProduct({{0, 1, 2, 3}, {64, 256}})
    ->ArgNames({"placement", "notes"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
