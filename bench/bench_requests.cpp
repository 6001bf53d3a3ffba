/*
 * Builds generation requests as JSON text and times the engine on them. A stepwise melody is
 * written as two parallel array bodies, which are then wrapped in the fixed settings of a full
 * request. Fragments are joined as they come, without escaping or checking, so a malformed one
 * shows up only when the timing function parses the text.
 */
#include "bench_requests.hpp"

#include <iterator>

#include "harmony_core/api.hpp"
#include "tessiro/json/record.hpp"

namespace tsr_bench {

std::string generation_request(const std::string& melody_notes, const std::string& melody_pitches, int voices,
                               const std::string& preset, const std::string& input_fields,
                               const std::string& profile_switches, int seed) {
  // The default mode is added only if the caller's fields don't name one, which keeps the key from
  // appearing twice in "input".
  const bool has_skeleton = input_fields.find("\"skeletonMode\"") != std::string::npos;
  // The eight required voice-leading settings; without switches no route switch
  // is on.
  return "{\"input\":{\"melodyNotes\":[" + melody_notes + "],\"melodyPitches\":[" + melody_pitches +
         "],\"voiceCount\":" + std::to_string(voices) +
         ",\"scalePitchClasses\":[0,2,4,5,7,9,11],\"tonic\":0,\"isMinor\":"
         "false,\"style\":\"pop\","
         "\"styleProfile\":{\"id\":\"" +
         preset +
         "\",\"name\":\"B\",\"voiceLeading\":{\"allowParallelPerfects\":false,"
         "\"parallelPerfectPenalty\":-40,"
         "\"preferStepwise\":true,\"stepwiseBonus\":3,\"requireLeapRecovery\":"
         "true,\"leapRecoveryBonus\":1,"
         "\"commonToneBonus\":2,\"contraryMotionBonus\":1" +
         profile_switches + "},\"spacing\":null,\"tension\":null},\"preset\":\"" + preset +
         "\",\"scaleLock\":false,\"durationMode\":\"normal\",\"humanizeLevel\":"
         "\"off\",\"tempo\":100" +
         (has_skeleton ? std::string() : std::string(",\"skeletonMode\":\"melody-aligned\"")) + input_fields +
         "},\"phrases\":[],\"phraseDetection\":{\"method\":\"rules\","
         "\"confidence\":1,\"modelLoaded\":false},"
         "\"seed\":" +
         std::to_string(seed) + "}";
}

std::string stepwise_request(std::size_t notes, int voices, const std::string& preset, const std::string& input_fields,
                             const std::string& profile_switches) {
  // Fourteen pitches, up from 60 to 72 and back down to 62. The closing 60 is left out because the
  // wrap supplies it: note 13 is 62 and note 14 is 60 again, so no pitch repeats at the seam.
  static const int kLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  std::string melody;
  std::string pitches;
  for (std::size_t i = 0; i < notes; ++i) {
    const std::string p = std::to_string(kLine[i % std::size(kLine)]);
    // No comma goes before the first note; with zero notes both bodies stay empty and still form
    // valid arrays.
    if (i > 0) {
      melody += ",";
      pitches += ",";
    }
    melody += "{\"pitch\":" + p + ",\"start\":" + std::to_string(i) + ",\"duration\":1}";
    pitches += p;
  }
  return generation_request(melody, pitches, voices, preset, input_fields, profile_switches);
}

void time_plan_generate(benchmark::State& state, const std::string& request_text) {
  // Parsed once ahead of the loop, so the measured time covers plan_generate and not the reading
  // of JSON.
  auto request = tsr::json::from_json_text<harmony_core::api::PlanPipelineRequest>(request_text);
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto response = harmony_core::api::plan_generate(request.value());
    // The first failed response ends the run with its error, so a refusal is not reported as a
    // fast time.
    if (!response.ok()) {
      state.SkipWithError(response.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(response);
  }
}

}  // namespace tsr_bench
