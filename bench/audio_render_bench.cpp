// The desktop audio engine's render callback for one 512-frame stereo buffer
// with a growing number of sounding notes, and the arrangement schedule of
// growing arrangements.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "app_lib/audio/engine.hpp"

namespace {

using namespace app_lib::audio;

void BM_RenderCallback(benchmark::State& state) {
  fluidsynth_safe::SynthConfig config;
  auto synth = fluidsynth_safe::FluidSynth::new_with_config(48000, config);
  // The order of the tests matters: value() is reached only once ok() has held, and a soundfont
  // that fails to load also skips the run.
  if (!synth.ok() || !synth.value().load_soundfont(TSR_BENCH_SOUNDFONT, true).ok()) {
    state.SkipWithError("no synthesiser");
    return;
  }
  auto channel = std::make_shared<MessageChannel>();
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  RenderState render(std::move(synth).value(), channel, counter, 2, 0.8F);
  RingProducer producer(channel);
  // Queued ahead of the notes, so that the program is already chosen when they start.
  const auto notes = static_cast<int>(state.range(0));
  // Organ notes sustain while the benchmark runs.
  producer.push(ProgramChange{0, 19});
  // Keys run from 36 to 99, so the largest case of 64 notes strikes each key once; a 65th would
  // strike 36 again.
  for (int i = 0; i < notes; ++i) producer.push(NoteOn{0, 36 + i % 64, 100});
  std::vector<float> buffer(1024);
  // Four untimed callbacks let the queued messages be taken up before measuring starts.
  for (int i = 0; i < 4; ++i) render.render(buffer.data(), buffer.size());
  for (auto _ : state) {
    render.render(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  // Read from the synthesiser after the loop, since the voices sounding need not equal the notes
  // requested.
  state.counters["voices"] = render.synth().active_voice_count();
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_RenderCallback)->Arg(0)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_BuildSchedule(benchmark::State& state) {
  commands::ArrangementPayload payload;
  const auto n = static_cast<std::size_t>(state.range(0));
  // Notes come in groups of four that share a start, because i / 4 is an integer division: notes 0
  // to 3 get 0, notes 4 to 7 get 0.25. Note 5, for example, gets 1, pitch 65 and 0.25.
  for (std::size_t i = 0; i < n; ++i)
    payload.notes.push_back({static_cast<std::int32_t>(i % 4), 60 + static_cast<std::int32_t>(i % 12), 90,
                             0.25 * static_cast<double>(i / 4), 0.5, false});
  for (auto _ : state) benchmark::DoNotOptimize(commands::build_schedule(payload, 48000));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildSchedule)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
