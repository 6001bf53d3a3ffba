// The voice-leading stage's fault census over a four-part song of growing
// length, with the onset index attached as in a level run. Counts the heap
// allocations of one census after a warm-up census on the same thread: they
// must not grow with the number of onsets.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "song/model.hpp"
#include "stage/voice_leading_stage.hpp"
#include "stage/census.hpp"
#include "song/onsets.hpp"
#include "stage/scope.hpp"

namespace {

thread_local std::uint64_t ALLOCATIONS = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++ALLOCATIONS;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

namespace vls = harmony_core::engine::voice_leading_stage;
namespace vm = vls::model;

// A tune over I, IV, V7, I bars of four onsets, with three parts above and
// one below, moving by step and by leap.
struct Setting {
  vm::Song song;
  std::vector<vm::Part> parts;
  vls::context::OnsetIndex index;
};

Setting setting(std::size_t onsets) {
  static const double kTune[] = {60, 62, 64, 65, 67, 65, 64, 62};
  const std::vector<vm::PlannedChord> chords = {
      vm::PlannedChord::make(std::vector<double>{0, 4, 7}, 0.0, "major"),
      vm::PlannedChord::make(std::vector<double>{5, 9, 0}, 5.0, "major"),
      vm::PlannedChord::make(std::vector<double>{7, 11, 2, 5}, 7.0, "major"),
      vm::PlannedChord::make(std::vector<double>{0, 4, 7}, 0.0, "major")};
  Setting s;
  s.song.meter = "4/4";
  s.song.voice_count = 4;
  s.song.parts_above = 3;
  s.song.classical = true;
  s.song.served = true;
  s.parts.resize(4);
  for (std::size_t i = 0; i < onsets; ++i) {
    const double t = static_cast<double>(i);
    const double tune = kTune[i % std::size(kTune)];
    s.song.tune.push_back({tune, t, 1});
    s.song.chords.push_back(chords[(i / 4) % chords.size()]);
    s.song.embellished.push_back(i % 2 == 1 ? 1 : 0);
    const double wobble = static_cast<double>(i % 3);
    s.parts[0].push_back({tune + 12 + wobble, t, 1});
    s.parts[1].push_back({tune + 7 - wobble, t, 1});
    s.parts[2].push_back({tune + 4 + (i % 5 == 0 ? 8 : 0), t, 1});
    s.parts[3].push_back({tune - 12 - wobble, t, 1});
  }
  s.index = vls::context::OnsetIndex::build(s.song.tune, s.parts);
  return s;
}

void BM_FaultCensus(benchmark::State& state) {
  const std::size_t onsets = static_cast<std::size_t>(state.range(0));
  const Setting s = setting(onsets);
  vm::SongView view = s.song.view();
  view.onsets = &s.index;
  vls::context::Scope scope =
      vls::context::Scope::for_request(s.song, "four-part-satb", "both", vls::VlStage::production());
  scope.engine_range = 0;  // the engine's range needs a run's kept-rule record
  benchmark::DoNotOptimize(vls::faults::faults(view, s.parts, scope, 0, onsets - 1));  // warm the scratch
  const std::uint64_t before = ALLOCATIONS;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vls::faults::faults(view, s.parts, scope, 0, onsets - 1));
    ++runs;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(runs * onsets));
  state.counters["allocs_per_census"] =
      benchmark::Counter(static_cast<double>(ALLOCATIONS - before) / static_cast<double>(runs));
  state.counters["ns_per_onset"] = benchmark::Counter(
      static_cast<double>(runs * onsets) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FaultCensus)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
