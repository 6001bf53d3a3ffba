// Generation of "quartal-voicings" in each voice layout its finishing passes
// serve, over a stepwise C-major line of 64 and 256 notes, to see that the
// quartal passes grow linearly with the melody.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

struct LayoutCase {
  const char* label;
  int voices;
  const char* fields;  // placement and above-voice count, each with a leading comma
};
constexpr LayoutCase kLayouts[] = {
    {"1-above", 1, R"(,"placement":"above")"},
    {"2-above", 2, R"(,"placement":"above")"},
    {"2-below", 2, R"(,"placement":"below")"},
    {"2-both", 2, R"(,"placement":"both")"},
    {"3-above", 3, R"(,"placement":"above")"},
    {"3-above-2", 3, R"(,"placement":"above","aboveVoiceCount":2)"},
    {"3-both", 3, R"(,"placement":"both","aboveVoiceCount":1)"},
};

void BM_QuartalVoicings(benchmark::State& state) {
  const LayoutCase& c = kLayouts[static_cast<std::size_t>(state.range(0))];
  const auto notes = static_cast<std::size_t>(state.range(1));
  state.SetLabel(c.label);
  tsr_bench::time_plan_generate(state, tsr_bench::stepwise_request(notes, c.voices, "quartal-voicings", c.fields));
}

BENCHMARK(BM_QuartalVoicings)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {64, 256}})
    ->ArgNames({"layout", "notes"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
