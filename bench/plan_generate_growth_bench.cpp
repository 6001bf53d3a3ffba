// plan_generate for every preset the voice-leading stage serves, three
// voices below a stepwise melody of 64, 256, 1,024 and 4,096 notes; the
// largest requests also report the process's peak resident memory. Then long
// melodies up to the engine's bound of melody notes: all at one beat, a
// tenth of a beat apart, and one per beat, as the page sends them (its
// default preset, one voice below) and three voices of basic-triads below;
// each row reports whether it was refused and the peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"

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

// How the notes of a long melody lie: all at one beat, a tenth of a beat
// apart, or one per beat.
enum class Shape { kOneBeat, kTenths, kBeats };
constexpr const char* kShapeNames[] = {"at one beat", "a tenth of a beat apart", "one per beat"};

// The stepwise line's pitches in the shape, as "melodyNotes" and
// "melodyPitches" bodies. The line ends on a whole turn of it at every
// length: of notes struck together, the last ones struck are the melody that
// lookups by time find (and the harmony notes every position aligns with),
// so what the passes repair follows their pitches, and rows that ended on
// different notes of the line would weigh different work per note.
std::pair<std::string, std::string> long_line(std::size_t notes, Shape shape) {
  static const int kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  constexpr std::size_t kTurn = std::size(kLine);
  const std::size_t last_turn = notes >= kTurn ? notes - kTurn : 0;
  std::string melody;
  std::string pitches;
  for (std::size_t i = 0; i < notes; ++i) {
    const std::string p = std::to_string(kLine[(i < last_turn ? i : i - last_turn) % kTurn]);
    const double start = shape == Shape::kOneBeat ? 0 : (shape == Shape::kTenths ? 0.1 * static_cast<double>(i)
                                                                                  : static_cast<double>(i));
    const double length = shape == Shape::kTenths ? 0.1 : 1;
    if (i > 0) {
      melody += ",";
      pitches += ",";
    }
    melody += "{\"pitch\":" + p + ",\"start\":" + tsr::json::number_to_string(start) + ",\"duration\":" +
              tsr::json::number_to_string(length) + ",\"velocity\":0.8}";
    pitches += p;
  }
  return {melody, pitches};
}

// The page's own request for its default preset (bench/requests/), one voice
// below, over the melody.
std::string page_default_request(const std::string& melody, const std::string& pitches) {
  std::ifstream in(std::string(TSR_BENCH_REQUESTS) + "/page-simple-harmony-3rds.json", std::ios::binary);
  auto parsed = tsr::json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  if (!parsed.ok()) return "";
  tsr::json::Value request = std::move(parsed).value();
  auto notes = tsr::json::parse("[" + melody + "]");
  auto list = tsr::json::parse("[" + pitches + "]");
  if (!notes.ok() || !list.ok()) return "";
  for (auto& [key, value] : request.as_object()) {
    if (key != "input") continue;
    for (auto& [field, content] : value.as_object()) {
      if (field == "melodyNotes") content = std::move(notes).value();
      if (field == "melodyPitches") content = std::move(list).value();
      if (field == "voiceCount") content = tsr::json::Value(std::int64_t{1});
    }
  }
  return tsr::json::to_string(request);
}

void BM_LongMelodies(benchmark::State& state) {
  const bool page = state.range(0) == 0;
  const auto shape = static_cast<Shape>(state.range(1));
  const auto notes = static_cast<std::size_t>(state.range(2));
  state.SetLabel(std::string(page ? "the page's default, 1 voice below" : "basic-triads, 3 voices below") + ", " +
                 std::to_string(notes) + " notes " + kShapeNames[static_cast<std::size_t>(shape)]);
  const auto [melody, pitches] = long_line(notes, shape);
  const std::string text = page ? page_default_request(melody, pitches)
                                : tsr_bench::generation_request(melody, pitches, 3, "basic-triads",
                                                                R"(,"placement":"below")");
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(text);
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  bool refused = false;
  for (auto _ : state) {
    auto response = harmony_core::api::plan_generate(request.value());
    refused = !response.ok();
    benchmark::DoNotOptimize(response);
  }
  state.counters["refused"] = refused ? 1 : 0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakRssMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void LongMelodyArgs(benchmark::internal::Benchmark* b) {
  for (const int page : {0, 1}) {
    for (const int shape : {0, 1}) {
      for (const int n : {10000, 20000, 40000, 80000, 100000}) b->Args({page, shape, n});
    }
    b->Args({page, 2, 100000});
  }
}

// Each size once: the longest take seconds, and their ratios are read off
// one run (the peak memory is the process's, so it never falls along the
// rows).
BENCHMARK(BM_LongMelodies)
    ->Apply(LongMelodyArgs)
    ->ArgNames({"page", "shape", "notes"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
