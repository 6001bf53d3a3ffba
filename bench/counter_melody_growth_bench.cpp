// The counter-melody composer and the pedal-bass summary on melodies of
// 1,024, 4,096 and 16,384 notes: both should grow about linearly.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "families/counterpoint/counter_melody_composer.hpp"
#include "families/pedal_bass/output_adapter_pedal_bass_sonority.hpp"

namespace {

using harmony_core::types::Note;

// A stepwise C-major line of quarters and eighths.
std::vector<Note> line(std::size_t count) {
  // Leaves out the final 60, so that the line wraps from 62 to 60 without a repeated note.
  constexpr double kSteps[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::vector<Note> out;
  double t = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Every third note is half a beat, giving starts of 0, 1, 2, 2.5, 3.5 and so on. Against the
    // 14 pitches, the pairing of pitch and length recurs only after 42 notes.
    const double d = i % 3 == 2 ? 0.5 : 1.0;
    out.push_back(Note{kSteps[i % std::size(kSteps)], t, d, std::nullopt, std::nullopt});
    t += d;
  }
  return out;
}

void BM_ComposeCounterMelody(benchmark::State& state) {
  const auto melody = line(static_cast<std::size_t>(state.range(0)));
  const std::vector<double> scale{0, 2, 4, 5, 7, 9, 11};
  // Built once before the loop, so only the composing is timed.
  harmony_core::engine::counter_melody_composer::CounterMelodyInput in{melody, {}, 0.0, scale, "below", 36, 59, 4.0,
                                                                       std::nullopt};
  for (auto _ : state) benchmark::DoNotOptimize(harmony_core::engine::counter_melody_composer::compose_counter_melody(in));
  state.SetComplexityN(state.range(0));
}

void BM_PedalBassSummary(benchmark::State& state) {
  const auto melody = line(static_cast<std::size_t>(state.range(0)));
  std::vector<Note> bass;
  // The bass shadows the melody two octaves down with the same starts and lengths, so 60 becomes
  // 36 and both lists have equal size.
  for (const auto& m : melody) bass.push_back(Note{m.pitch - 24, m.start, m.duration, std::nullopt, std::nullopt});
  namespace son = harmony_core::engine::output_adapter_pedal_bass_sonority;
  // Here the input is built anew in each iteration, so its construction counts towards the time.
  for (auto _ : state) benchmark::DoNotOptimize(son::summarize_pedal_bass_1v_below_sonority({0.0, melody, bass, {}}));
  state.SetComplexityN(state.range(0));
}

// Complexity() without an argument fits the best matching growth curve, using the length each run
// passes to SetComplexityN.
BENCHMARK(BM_ComposeCounterMelody)->RangeMultiplier(4)->Range(1024, 16384)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_PedalBassSummary)->RangeMultiplier(4)->Range(1024, 16384)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
