// plan_generate in the full-chords cell that runs the VL1 voicing, HP7a
// spacing and part order passes: "basic-triads", placement "both", three
// voices, over melodies of growing length.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace {

// A stepwise C-major line that turns at the octave, one beat per note.
std::string cell_request(std::size_t notes) {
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
         "],\"voiceCount\":3,\"placement\":\"both\",\"scalePitchClasses\":[0,2,4,5,7,9,11],\"tonic\":0,"
         "\"isMinor\":false,\"style\":\"pop\",\"styleProfile\":{\"id\":\"basic-triads\",\"name\":\"B\","
         "\"voiceLeading\":{\"allowParallelPerfects\":false,\"parallelPerfectPenalty\":-40,\"preferStepwise\":true,"
         "\"stepwiseBonus\":3,\"requireLeapRecovery\":true,\"leapRecoveryBonus\":1,\"commonToneBonus\":2,"
         "\"contraryMotionBonus\":1},\"spacing\":null,\"tension\":null},\"preset\":\"basic-triads\","
         "\"scaleLock\":false,\"durationMode\":\"normal\",\"humanizeLevel\":\"off\",\"tempo\":100,"
         "\"skeletonMode\":\"melody-aligned\"},\"phrases\":[],\"phraseDetection\":{\"method\":\"rules\","
         "\"confidence\":1,\"modelLoaded\":false},\"seed\":1}";
}

void BM_FullChordsCell(benchmark::State& state) {
  const auto notes = static_cast<std::size_t>(state.range(0));
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(cell_request(notes));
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
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_FullChordsCell)->Arg(64)->Arg(256)->ArgName("notes")->Unit(benchmark::kMillisecond);

}  // namespace
