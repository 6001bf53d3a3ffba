// The notation library's "engrave" and "musicxml" operations on songs of
// growing length with one and four voices, under both rule editions. Besides
// the time, each case reports the operation's peak heap use ("peak_MB": the
// most bytes held at once during one call, beyond what was held before it).
// A last case times the refusal of a request past the bar limit, through the
// dispatcher as the page sends it.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "engrave/mod.hpp"
#include "engrave/musicxml.hpp"
#include "notation_core/dispatch.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"

namespace {

std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};

void* track(void* p) {
  if (p == nullptr) return p;
  const auto held = g_held.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                    static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return p;
}

void untrack(void* p) {
  if (p == nullptr) return;
  g_held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

void* allocate(std::size_t n) {
  void* p = track(std::malloc(n == 0 ? 1 : n));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return track(std::malloc(n == 0 ? 1 : n)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return track(std::malloc(n == 0 ? 1 : n)); }
void operator delete(void* p) noexcept { untrack(p); }
void operator delete[](void* p) noexcept { untrack(p); }
void operator delete(void* p, std::size_t) noexcept { untrack(p); }
void operator delete[](void* p, std::size_t) noexcept { untrack(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { untrack(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { untrack(p); }

namespace {

namespace engrave = notation_core::engrave;

// `voices` voices of `notes` random quarter, half and eighth notes each, 4/4, C major.
std::string request_text(std::size_t notes, std::size_t voices, const char* rules) {
  std::mt19937 rng(static_cast<std::uint32_t>(notes * 10 + voices));
  static const int kSteps[] = {0, 2, 4, 5, 7, -1, -3};
  static const double kLengths[] = {1.0, 2.0, 0.5};
  static const int kBases[] = {72, 64, 55, 45};
  std::string text = "{\"voices\":[";
  for (std::size_t v = 0; v < voices; ++v) {
    text += v > 0 ? ",[" : "[";
    double at = 0;
    for (std::size_t i = 0; i < notes; ++i) {
      const double length = kLengths[rng() % std::size(kLengths)];
      const int pitch = kBases[v % std::size(kBases)] + kSteps[rng() % std::size(kSteps)];
      text += (i > 0 ? ",[" : "[") + std::to_string(pitch) + "," + tsr::json::number_to_string(at) + "," +
              tsr::json::number_to_string(length) + "]";
      at += length;
    }
    text += "]";
  }
  return text + "],\"meter\":\"4/4\",\"key\":[0,\"major\"],\"rules\":\"" + rules + "\"}";
}

const char* rules_of(std::int64_t arg) { return arg == 0 ? "1.1" : "2026-10"; }

// Runs `operation` on the request of the state's arguments (notes, voices, rules).
template <class Operation>
void run(benchmark::State& state, Operation operation) {
  const auto notes = static_cast<std::size_t>(state.range(0));
  const auto voices = static_cast<std::size_t>(state.range(1));
  const char* rules = rules_of(state.range(2));
  state.SetLabel(std::string("rules ") + rules);
  auto request = tsr::json::from_json_text<engrave::Request>(request_text(notes, voices, rules));
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  const std::int64_t before = g_held.load();
  g_peak.store(before);
  for (auto _ : state) {
    auto result = operation(request.value());
    benchmark::DoNotOptimize(result);
  }
  state.counters["peak_MB"] = static_cast<double>(g_peak.load() - before) / (1024.0 * 1024.0);
  state.SetComplexityN(state.range(0));
}

void BM_Engrave(benchmark::State& state) {
  run(state, [](const engrave::Request& r) { return engrave::engrave(r); });
}

void BM_MusicXml(benchmark::State& state) {
  run(state, [](const engrave::Request& r) { return engrave::musicxml::to_musicxml(r, std::nullopt, {}); });
}

BENCHMARK(BM_Engrave)
    ->ArgsProduct({{256, 1024, 2048, 4096}, {1, 4}, {0, 1}})
    ->ArgNames({"notes", "voices", "rules"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MusicXml)
    ->ArgsProduct({{256, 1024, 2048, 4096}, {1, 4}, {0, 1}})
    ->ArgNames({"notes", "voices", "rules"})
    ->Unit(benchmark::kMillisecond);

// One note at beat 66,666,668: some 16.7 million bars, refused before any engraving.
void BM_RefusePastBarLimit(benchmark::State& state) {
  const char* op = state.range(0) == 0 ? "engrave" : "musicxml";
  state.SetLabel(op);
  const std::string request = std::string("{\"op\":\"") + op +
                              "\",\"voices\":[[[60,0,1],[62,66666668,1]]],\"rules\":\"1.1\"}";
  const std::int64_t before = g_held.load();
  g_peak.store(before);
  for (auto _ : state) {
    std::string reply = notation_core::dispatch(request);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["peak_MB"] = static_cast<double>(g_peak.load() - before) / (1024.0 * 1024.0);
}

BENCHMARK(BM_RefusePastBarLimit)->Arg(0)->Arg(1)->ArgName("musicxml")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
