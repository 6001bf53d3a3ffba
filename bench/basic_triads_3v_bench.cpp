// Generation of "basic-triads" with three voices in each placement ("below",
// "both", "both" with two voices above, "above") over a stepwise C-major line
// of 64 and 256 notes, to see that the three-voice finishing passes grow
// linearly with the melody.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <iterator>
#include <string>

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

// A stepwise C-major line that turns at the octave, one beat per note.
std::string request_text(std::size_t notes, const char* fields) {
  static const int kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::string melody;
  std::string pitches;
  for (std::size_t i = 0; i < notes; ++i) {
    const std::string p = std::to_string(kLine[i % std::size(kLine)]);
    if (i > 0) {
      melody += ",";
      pitches += ",";
    }
    melody += "{\"pitch\":" + p + ",\"start\":" + std::to_string(i) + ",\"duration\":1}";
    pitches += p;
  }
  return "{\"input\":{\"melodyNotes\":[" + melody + "],\"melodyPitches\":[" + pitches +
         "],\"voiceCount\":3,\"scalePitchClasses\":[0,2,4,5,7,9,11],\"tonic\":0,\"isMinor\":false,"
         "\"style\":\"pop\",\"styleProfile\":{\"id\":\"basic-triads\",\"name\":\"B\",\"voiceLeading\":{"
         "\"allowParallelPerfects\":false,\"parallelPerfectPenalty\":-40,\"preferStepwise\":true,\"stepwiseBonus\":3,"
         "\"requireLeapRecovery\":true,\"leapRecoveryBonus\":1,\"commonToneBonus\":2,\"contraryMotionBonus\":1},"
         "\"spacing\":null,\"tension\":null},\"preset\":\"basic-triads\",\"scaleLock\":false,\"durationMode\":"
         "\"normal\",\"humanizeLevel\":\"off\",\"tempo\":100,\"skeletonMode\":\"melody-aligned\"" +
         std::string(fields) +
         "},\"phrases\":[],\"phraseDetection\":{\"method\":\"rules\",\"confidence\":1,\"modelLoaded\":false},"
         "\"seed\":1}";
}

void BM_BasicTriadsThreeVoices(benchmark::State& state) {
  const PlacementCase& c = kPlacements[static_cast<std::size_t>(state.range(0))];
  const auto notes = static_cast<std::size_t>(state.range(1));
  state.SetLabel(c.label);
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(request_text(notes, c.fields));
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto response = harmony_core::api::plan_generate(request.value());
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(response);
  }
}

BENCHMARK(BM_BasicTriadsThreeVoices)
    ->ArgsProduct({{0, 1, 2, 3}, {64, 256}})
    ->ArgNames({"placement", "notes"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
