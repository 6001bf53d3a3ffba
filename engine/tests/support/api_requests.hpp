#pragma once
// Request builders shared by the tests of the engine operations.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harmony_core/api.hpp"
#include "stage/voice_leading_stage.hpp"
#include "tessiro/json/record.hpp"

namespace api_requests {

using harmony_core::api::PlanPipelineRequest;
using harmony_core::types::Note;

inline Note note(double pitch, double start, double duration = 1) { return Note{pitch, start, duration, {}, {}}; }

// A C-major melody of four quarter notes.
inline std::vector<Note> four_notes() { return {note(60, 0), note(62, 1), note(64, 2), note(65, 3)}; }

// A seeded request of `preset` with `voices` voices over `melody`.
inline PlanPipelineRequest request(std::string preset, double voices, std::vector<Note> melody,
                                   std::optional<std::string> placement = std::nullopt) {
  PlanPipelineRequest r;
  auto& in = r.input;
  in.melodyNotes = std::move(melody);
  for (const Note& n : in.melodyNotes) in.melodyPitches.push_back(n.pitch);
  in.voiceCount = voices;
  in.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  in.style = "pop";
  in.styleProfile.id = preset;
  in.preset = std::move(preset);
  in.durationMode = "normal";
  in.humanizeLevel = "off";
  in.tempo = 100;
  in.skeletonMode = "melody-aligned";
  in.placement = std::move(placement);
  r.phraseDetection.method = "rules";
  r.seed = 7;
  return r;
}

// The same request with the production switch set but the voice-leading stage
// not run: the finishing passes' result as the generation hands it on.
inline PlanPipelineRequest without_stage(PlanPipelineRequest r) {
  r.input.vl_stage = harmony_core::engine::voice_leading_stage::VlStage::production();
  r.input.vl_stage->run = false;
  return r;
}

// A generation's reply as JSON text and its voices' pitches in note order
// (empty, with a test failure recorded, when the request is refused).
struct Generated {
  std::string json;
  std::vector<std::vector<double>> voices;
};

inline Generated generate(const PlanPipelineRequest& r) {
  Generated g;
  auto out = harmony_core::api::plan_generate(r);
  EXPECT_TRUE(out.ok()) << out.error();
  if (!out.ok()) return g;
  g.json = tsr::json::to_json_text(out.value());
  for (const auto& v : out.value().output.voices) {
    g.voices.emplace_back();
    for (const auto& n : v.notes) g.voices.back().push_back(n.pitch);
  }
  return g;
}

}  // namespace api_requests
