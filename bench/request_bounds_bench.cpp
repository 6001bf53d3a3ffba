// The work one request counts against the request budget, and the time it
// takes: the requests kept among the fuzzers' regression inputs (a sparse
// melody under one, two and four voices and with the melodic-line strategy,
// one very long note under five voices, and a middle note 2.2e16 beats long
// under three voices and under a counter-melody), plan_generate for every
// preset on the largest real requests (4,096 notes with 3 voices, 1,024 notes with 6),
// the sparse and dense requests past them (seven notes whose last lies
// thousands of beats out, and tens of thousands of notes), seven notes
// spanning 99,998 beats under the skeletons that fill the span, the dense
// requests again under "four-part-satb" placed as the page places it, the shapes
// whose finishing passes weigh most per position, and six voices below a high
// line, whose transition repairs weigh the most pairs of voicings, dense
// requests of one and two voices under a creative profile, dense requests
// as the page sends them (over the dense line, and over a line of eighth
// notes with the page's phrases), phrase boundaries at their bound, one
// per note, melodies that walk or leap at random, and four to six voices
// over 100,000 notes, with the time each counted unit took.
// Each case reports "work" (what the request counted) and "budget_share"
// (work over the budget); a refused request reports "refused" = 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "bench_requests.hpp"
#include "harmony_core/api.hpp"
#include "request/work_count.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/json/value.hpp"

namespace {

namespace api = harmony_core::api;
namespace wc = harmony_core::engine::work_count;

constexpr const char* kPresets[] = {
    "basic-triads",         "smooth-pop-chords",   "close-harmony",
    "four-part-satb",       "quartal-voicings",    "gospel-voicings",
    "simple-harmony-3rds",  "simple-harmony-6ths", "simple-harmony-octaves-fifths",
    "open-harmony-3rds",    "pedal-bass",          "counterpoint",
    "add-richness",         "full-chords",
};

// Adds one note to the bodies of "melodyNotes" and "melodyPitches".
void append_note(std::string& melody, std::string& pitches, int pitch, double start, double length) {
  if (!melody.empty()) {
    melody += ",";
    pitches += ",";
  }
  melody += "{\"pitch\":" + std::to_string(pitch) + ",\"start\":" + tsr::json::number_to_string(start) +
            ",\"duration\":" + tsr::json::number_to_string(length) + "}";
  pitches += std::to_string(pitch);
}

// A C-major line of quarter, half and eighth notes that turns at the octave:
// its pitches and lengths, repeated.
constexpr int kDenseLine[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 64, 67, 65, 62};
constexpr double kDenseLength[] = {1, 1, 0.5, 0.5, 2, 1, 1, 1.5, 0.5};

// A request over that line; `input_fields` as generation_request takes them.
std::string request_text(const std::string& preset, std::size_t notes, int voices,
                         const std::string& input_fields = "", const std::string& profile_switches = "") {
  std::string melody;
  std::string pitches;
  double start = 0;
  for (std::size_t i = 0; i < notes; ++i) {
    const double length = kDenseLength[i % std::size(kDenseLength)];
    append_note(melody, pitches, kDenseLine[i % std::size(kDenseLine)], start, length);
    start += length;
  }
  return tsr_bench::generation_request(melody, pitches, voices, preset, input_fields, profile_switches, 7);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class Operation>
void run_request(benchmark::State& state, const std::string& text, Operation operation) {
  auto request = tsr::json::from_json_text<api::PlanPipelineRequest>(text);
  if (!request.ok()) {
    state.SkipWithError(request.error().c_str());
    return;
  }
  bool refused = false;
  for (auto _ : state) {
    auto response = operation(request.value());
    refused = !response.ok();
    benchmark::DoNotOptimize(response);
  }
  state.counters["work"] = static_cast<double>(wc::request_work());
  state.counters["budget_share"] =
      static_cast<double>(wc::request_work()) / static_cast<double>(wc::kRequestBudget);
  state.counters["refused"] = refused ? 1 : 0;
}

// The requests saved among the fuzzers' regression inputs.
enum class Operation { kGenerate, kPipeline, kSonority };
struct FoundRequest {
  const char* file;
  const char* label;
  Operation operation;
};
constexpr FoundRequest kFound[] = {
    {"fuzz_plan_generate/sparse-melody-four-voices.json", "generate: sparse melody, 4 voices", Operation::kGenerate},
    {"fuzz_plan_pipeline/long-note-five-voices.json", "pipeline: long note, 5 voices", Operation::kPipeline},
    {"fuzz_plan_generate/sparse-melody-one-voice.json", "generate: sparse melody, 1 voice", Operation::kGenerate},
    {"fuzz_plan_generate/sparse-melody-two-voices.json", "generate: sparse melody, 2 voices", Operation::kGenerate},
    {"fuzz_plan_generate/sparse-melody-melodic-line.json", "generate: sparse melody, melodic line, 4 voices",
     Operation::kGenerate},
    {"fuzz_plan_generate/long-middle-note.json", "generate: a middle note 2.2e16 beats long, 3 voices",
     Operation::kGenerate},
    {"fuzz_plan_sonority/long-middle-note.json", "sonority: a middle note 2.2e16 beats long, 3 voices",
     Operation::kSonority},
    {"fuzz_plan_generate/long-middle-note-counter-melody.json", "generate: the same note, a counter-melody of 1 voice",
     Operation::kGenerate},
};

void BM_FoundRequest(benchmark::State& state) {
  const FoundRequest& found = kFound[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(found.label);
  const std::string text = file_text(std::string(TSR_FUZZ_REGRESSIONS) + "/" + found.file);
  switch (found.operation) {
    case Operation::kGenerate:
      run_request(state, text, api::plan_generate);
      break;
    case Operation::kPipeline:
      run_request(state, text, api::plan_pipeline);
      break;
    case Operation::kSonority:
      run_request(state, text, api::plan_sonority_report);
      break;
  }
}

void BM_LargestRequests(benchmark::State& state) {
  const std::string preset = kPresets[static_cast<std::size_t>(state.range(0))];
  const bool long_melody = state.range(1) == 0;
  const std::size_t notes = long_melody ? 4096 : 1024;
  const int voices = long_melody ? 3 : 6;
  state.SetLabel(preset + " " + std::to_string(notes) + " notes " + std::to_string(voices) + " voices");
  run_request(state, request_text(preset, notes, voices), api::plan_generate);
}

// Seven notes, the last far out: the segment skeleton fills the span with a
// chord every two beats (the shape of the fuzzers' sparse melodies).
std::string sparse_request(const std::string& preset, double last_beat, int voices) {
  const std::string melody = R"({"pitch":60,"start":0,"duration":1},{"pitch":62,"start":0,"duration":1},)"
                             R"({"pitch":64,"start":1,"duration":1},{"pitch":65,"start":2,"duration":1},)"
                             R"({"pitch":67,"start":4,"duration":2},{"pitch":64,"start":6,"duration":1},)"
                             R"({"pitch":60,"start":)" +
                             tsr::json::number_to_string(last_beat) + R"(,"duration":1})";
  return tsr_bench::generation_request(melody, "60,62,64,65,67,64,60", voices, preset,
                                       R"(,"skeletonMode":"segment","placement":"below")", "", 7);
}

// Sparse requests: "smooth-pop-chords" with three voices below a seven-note
// melody whose last note lies at the given beat.
void BM_SparseRequests(benchmark::State& state) {
  const auto last = static_cast<double>(state.range(0));
  state.SetLabel("smooth-pop-chords, 7 notes to beat " + tsr::json::number_to_string(last) + ", 3 voices below");
  run_request(state, sparse_request("smooth-pop-chords", last, 3), api::plan_generate);
}

// Seven notes, the last at beat 99,998, as the page sends them (each preset's
// own profile) but with a skeleton that fills the span with chords: tens of
// thousands of positions that hold no melody note.
constexpr const char* kSpanRequests[] = {
    "far-note-smooth-pop-chords-above-segment.json", "far-note-smooth-pop-chords-above-rhythmic.json",
    "far-note-gospel-voicings-both-segment.json",    "far-note-gospel-voicings-both-rhythmic.json",
    "far-note-gospel-voicings-above-rhythmic.json",  "far-note-simple-harmony-6ths-below-segment.json",
};
void BM_SpanRequests(benchmark::State& state) {
  const std::string file = kSpanRequests[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(file);
  run_request(state, file_text(std::string(TSR_BENCH_REQUESTS) + "/" + file), api::plan_generate);
}

// Dense requests: the line of BM_LargestRequests at many notes, three voices.
constexpr const char* kDensePresets[] = {"basic-triads", "four-part-satb"};
void BM_DenseRequests(benchmark::State& state) {
  const std::string preset = kDensePresets[static_cast<std::size_t>(state.range(0))];
  const auto notes = static_cast<std::size_t>(state.range(1));
  state.SetLabel(preset + " " + std::to_string(notes) + " notes 3 voices");
  run_request(state, request_text(preset, notes, 3), api::plan_generate);
}

// The same line under "four-part-satb" with the placement the page always
// sends: its integrity pass runs then, and only then.
void BM_DensePlacedRequests(benchmark::State& state) {
  static constexpr const char* kPlacements[] = {"below", "both"};
  const int voices = static_cast<int>(state.range(0));
  const std::string placement = kPlacements[static_cast<std::size_t>(state.range(1))];
  const auto notes = static_cast<std::size_t>(state.range(2));
  state.SetLabel("four-part-satb " + std::to_string(notes) + " notes " + std::to_string(voices) + " voices " + placement);
  run_request(state, request_text("four-part-satb", notes, voices, R"(,"placement":")" + placement + "\""),
              api::plan_generate);
}

// Dense requests of one and two voices: the line of BM_LargestRequests at
// 15,360 notes under a creative profile (its motivic memory weighs the
// melody's repeats), in the shapes whose finishing passes look up the chord
// of every note.
struct DenseShape {
  const char* preset;
  const char* placement;
  int voices;
};
constexpr DenseShape kFewVoiceShapes[] = {
    {"basic-triads", "above", 1},      {"close-harmony", "above", 1},    {"close-harmony", "below", 2},
    {"counterpoint", "above", 2},      {"counterpoint", "below", 1},     {"gospel-voicings", "below", 1},
    {"quartal-voicings", "above", 2},  {"quartal-voicings", "both", 2},  {"add-richness", "below", 1},
};
void BM_DenseFewVoices(benchmark::State& state) {
  const DenseShape& shape = kFewVoiceShapes[static_cast<std::size_t>(state.range(0))];
  constexpr std::size_t kNotes = 15360;
  state.SetLabel(std::string(shape.preset) + " " + std::to_string(kNotes) + " notes " + std::to_string(shape.voices) +
                 " voices " + shape.placement);
  run_request(state,
              request_text(shape.preset, kNotes, shape.voices, std::string(R"(,"placement":")") + shape.placement + "\"",
                           R"(,"creativityLevel":0.5)"),
              api::plan_generate);
}

// Dense requests as the page sends them: the line of BM_LargestRequests at
// 15,360 notes (each note at velocity 0.8) with the page's other fields and
// the preset's own profile (bench/requests/page-PRESET.json, whose melody,
// voice count and placement the bench fills in), in the shapes that took
// longest.
constexpr DenseShape kPageShapes[] = {
    {"smooth-pop-chords", "above", 3}, {"smooth-pop-chords", "below", 3},   {"smooth-pop-chords", "above", 6},
    {"smooth-pop-chords", "below", 6}, {"quartal-voicings", "above", 2},    {"counterpoint", "below", 1},
    {"basic-triads", "above", 4},      {"basic-triads", "above", 6},        {"simple-harmony-3rds", "below", 2},
    {"four-part-satb", "below", 2},
};
// The request of `file` (in bench/requests/) over the pitches of `line` at
// the given lengths, each repeated to `notes` notes, with the shape's voice
// count and placement; "" when the file does not read. page_request takes the
// dense line.
std::string page_request_over(const std::string& file, const DenseShape& shape, std::span<const int> line,
                              std::span<const double> lengths, std::size_t notes) {
  auto parsed = tsr::json::parse(file_text(std::string(TSR_BENCH_REQUESTS) + "/" + file));
  if (!parsed.ok()) return "";
  tsr::json::Value request = std::move(parsed).value();
  tsr::json::Array melody;
  tsr::json::Array pitches;
  double start = 0;
  for (std::size_t i = 0; i < notes; ++i) {
    const double length = lengths[i % lengths.size()];
    const auto pitch = static_cast<std::int64_t>(line[i % line.size()]);
    tsr::json::Value note = tsr::json::Value::object();
    note.push_member("pitch", tsr::json::Value(pitch));
    note.push_member("start", tsr::json::Value(start));
    note.push_member("duration", tsr::json::Value(length));
    note.push_member("velocity", tsr::json::Value(0.8));
    melody.push_back(std::move(note));
    pitches.emplace_back(pitch);
    start += length;
  }
  for (auto& [key, value] : request.as_object()) {
    if (key != "input") continue;
    for (auto& [field, content] : value.as_object()) {
      if (field == "melodyNotes") content = tsr::json::Value(melody);
      if (field == "melodyPitches") content = tsr::json::Value(pitches);
      if (field == "voiceCount") content = tsr::json::Value(static_cast<std::int64_t>(shape.voices));
      if (field == "placement") content = tsr::json::Value(std::string(shape.placement));
    }
  }
  return tsr::json::to_string(request);
}
std::string page_request(const std::string& file, const DenseShape& shape, std::size_t notes,
                         std::span<const double> lengths) {
  return page_request_over(file, shape, kDenseLine, lengths, notes);
}
void BM_PageDenseRequests(benchmark::State& state) {
  const DenseShape& shape = kPageShapes[static_cast<std::size_t>(state.range(0))];
  constexpr std::size_t kNotes = 15360;
  state.SetLabel(std::string(shape.preset) + " " + std::to_string(kNotes) + " notes " + std::to_string(shape.voices) +
                 " voices " + shape.placement + " (page)");
  run_request(state, page_request(std::string("page-") + shape.preset + ".json", shape, kNotes, kDenseLength),
              api::plan_generate);
}

// The page's own dense requests as it sent them: a line of 15,360 eighth
// notes, the pitches of the dense line, with the phrases the page found in it
// (bench/requests/page-PRESET-eighths.json).
constexpr DenseShape kPageEighthShapes[] = {
    {"simple-harmony-3rds", "below", 2},
    {"four-part-satb", "below", 2},
};
void BM_PageEighthNotes(benchmark::State& state) {
  const DenseShape& shape = kPageEighthShapes[static_cast<std::size_t>(state.range(0))];
  constexpr std::size_t kNotes = 15360;
  constexpr double kEighth[] = {0.5};
  state.SetLabel(std::string(shape.preset) + " " + std::to_string(kNotes) + " eighth notes " +
                 std::to_string(shape.voices) + " voices " + shape.placement + " (page)");
  run_request(state, page_request(std::string("page-") + shape.preset + "-eighths.json", shape, kNotes, kEighth),
              api::plan_generate);
}

// Phrase boundaries at their bound, one per melody note: the request of
// far-note-gospel-voicings-above-rhythmic.json with one voice over the given
// number of notes (one a beat, the pitches of the dense line), and as many
// boundaries, 0.01 beat apart from beat 0 (most of them between notes, each
// a cadence of its own) or at the notes' own starts.
std::string bounded_phrases_request(std::size_t notes, bool spread) {
  auto parsed =
      tsr::json::parse(file_text(std::string(TSR_BENCH_REQUESTS) + "/far-note-gospel-voicings-above-rhythmic.json"));
  if (!parsed.ok()) return "";
  tsr::json::Value request = std::move(parsed).value();
  tsr::json::Array melody;
  tsr::json::Array pitches;
  tsr::json::Array phrases;
  for (std::size_t i = 0; i < notes; ++i) {
    const auto pitch = static_cast<std::int64_t>(kDenseLine[i % std::size(kDenseLine)]);
    const auto start = static_cast<double>(i);
    tsr::json::Value note = tsr::json::Value::object();
    note.push_member("pitch", tsr::json::Value(pitch));
    note.push_member("start", tsr::json::Value(start));
    note.push_member("duration", tsr::json::Value(1.0));
    melody.push_back(std::move(note));
    pitches.emplace_back(pitch);
    tsr::json::Value boundary = tsr::json::Value::object();
    boundary.push_member("noteIndex", tsr::json::Value(static_cast<std::int64_t>(i)));
    boundary.push_member("position", tsr::json::Value(spread ? start * 0.01 : start));
    boundary.push_member("type", tsr::json::Value(std::string("strong")));
    phrases.push_back(std::move(boundary));
  }
  for (auto& [key, value] : request.as_object()) {
    if (key == "phrases") value = tsr::json::Value(phrases);
    if (key != "input") continue;
    for (auto& [field, content] : value.as_object()) {
      if (field == "melodyNotes") content = tsr::json::Value(melody);
      if (field == "melodyPitches") content = tsr::json::Value(pitches);
      if (field == "voiceCount") content = tsr::json::Value(static_cast<std::int64_t>(1));
    }
  }
  return tsr::json::to_string(request);
}
void BM_PhraseBoundariesAtTheBound(benchmark::State& state) {
  const auto notes = static_cast<std::size_t>(state.range(0));
  const bool spread = state.range(1) == 1;
  state.SetLabel(std::to_string(notes) + " notes, as many boundaries " +
                 (spread ? "0.01 beat apart" : "at the notes") + ", 1 voice");
  run_request(state, bounded_phrases_request(notes, spread), api::plan_generate);
}

// The shapes whose finishing passes weigh most per position: three voices of
// a preset placed both sides of the melody or above it, over the stepwise
// line of the growth bench.
struct HeavyShape {
  const char* preset;
  const char* fields;
};
constexpr HeavyShape kHeavyShapes[] = {
    {"gospel-voicings", R"(,"placement":"both")"},    {"quartal-voicings", R"(,"placement":"both")"},
    {"smooth-pop-chords", R"(,"placement":"above")"}, {"smooth-pop-chords", R"(,"placement":"both")"},
    {"close-harmony", R"(,"placement":"both")"},
};
void BM_HeavyShapes(benchmark::State& state) {
  const HeavyShape& shape = kHeavyShapes[static_cast<std::size_t>(state.range(0))];
  const auto notes = static_cast<std::size_t>(state.range(1));
  state.SetLabel(std::string(shape.preset) + shape.fields + " " + std::to_string(notes) + " notes 3 voices");
  run_request(state, tsr_bench::stepwise_request(notes, 3, shape.preset, shape.fields), api::plan_generate);
}

// Six voices of "four-part-satb" below a line high in the treble (84 to 91),
// repeated to the given number of notes: the shape whose transition repairs
// weigh the most pairs of voicings, hundreds of thousands at some positions.
void BM_SixVoicesBelowAHighLine(benchmark::State& state) {
  struct Step {
    int pitch;
    double start;
    double length;
  };
  static constexpr Step kLine[] = {{84, 0, 1},  {86, 1, 1},  {88, 2, 2},  {86, 4, 1}, {84, 5, 1},
                                   {83, 6, 1},  {84, 7, 1},  {89, 8, 1},  {88, 9, 1}, {86, 10, 1},
                                   {84, 11, 1}, {91, 12, 2}, {88, 14, 2}};
  constexpr double kSpan = 16;
  const auto notes = static_cast<std::size_t>(state.range(0));
  state.SetLabel("four-part-satb " + std::to_string(notes) + " notes 6 voices below a high line");
  std::string melody;
  std::string pitches;
  for (std::size_t i = 0; i < notes; ++i) {
    const Step& step = kLine[i % std::size(kLine)];
    append_note(melody, pitches, step.pitch, step.start + kSpan * static_cast<double>(i / std::size(kLine)),
                step.length);
  }
  run_request(state,
              tsr_bench::generation_request(melody, pitches, 6, "four-part-satb", R"(,"placement":"below")", "", 7),
              api::plan_generate);
}

// Melodies that leap: each pitch a step or leap of up to an octave from the
// last, within 55 to 88 ("walk"), or any pitch from 50 to 90 ("leaps"), with
// lengths from a sixteenth to two beats; drawn from a fixed minimal-standard
// sequence, so every machine builds the same melody. The shapes whose passes
// cost the most per counted unit on such melodies, with "ns_per_unit" (the
// time over the work counted) beside the work.
constexpr int kWalkSteps[] = {-4, -3, -2, -1, 0, 0, 1, 2, 3, 4, 5, -5, 7, -7, 12, -12};
constexpr double kLeapLengths[] = {0.25, 0.5, 0.5, 1, 1, 1.5, 2, 0.1};
// As the page sends it where bench/requests/ holds the page's request for the
// preset, else as generation_request makes it.
std::string leaping_request(const DenseShape& shape, std::size_t notes, bool walk) {
  std::uint64_t draw = 48271;
  const auto next = [&](std::uint64_t range) {
    draw = draw * 48271 % 2147483647;
    return draw % range;
  };
  std::vector<int> line;
  std::vector<double> lengths;
  int pitch = 67;
  for (std::size_t i = 0; i < notes; ++i) {
    if (walk) pitch = std::clamp(pitch + kWalkSteps[next(std::size(kWalkSteps))], 55, 88);
    else pitch = 50 + static_cast<int>(next(41));
    line.push_back(pitch);
    lengths.push_back(kLeapLengths[next(std::size(kLeapLengths))]);
  }
  std::string page = page_request_over(std::string("page-") + shape.preset + ".json", shape, line, lengths, notes);
  if (!page.empty()) return page;
  std::string melody;
  std::string pitches;
  double start = 0;
  for (std::size_t i = 0; i < notes; ++i) {
    append_note(melody, pitches, line[i], start, lengths[i]);
    start += lengths[i];
  }
  return tsr_bench::generation_request(melody, pitches, shape.voices, shape.preset,
                                       std::string(R"(,"placement":")") + shape.placement + "\"", "", 7);
}
constexpr DenseShape kLeapingShapes[] = {
    {"basic-triads", "below", 3},   {"basic-triads", "both", 3},          {"basic-triads", "above", 3},
    {"four-part-satb", "below", 1}, {"four-part-satb", "below", 2},       {"four-part-satb", "both", 3},
    {"counterpoint", "below", 1},   {"simple-harmony-3rds", "both", 2},   {"simple-harmony-6ths", "both", 2},
    {"pedal-bass", "below", 1},     {"simple-harmony-octaves-fifths", "above", 2},
};
void BM_LeapingMelodies(benchmark::State& state) {
  const DenseShape& shape = kLeapingShapes[static_cast<std::size_t>(state.range(0))];
  const bool walk = state.range(1) == 0;
  const auto notes = static_cast<std::size_t>(state.range(2));
  state.SetLabel(std::string(shape.preset) + " " + std::to_string(notes) + (walk ? " walking" : " leaping") +
                 " notes " + std::to_string(shape.voices) + " voices " + shape.placement);
  const auto began = std::chrono::steady_clock::now();
  run_request(state, leaping_request(shape, notes, walk), api::plan_generate);
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - began;
  const double work = static_cast<double>(wc::request_work());
  if (work > 0) state.counters["ns_per_unit"] = took.count() / work;
}

// Many voices over a long melody: the line of BM_LargestRequests at 100,000
// notes under four, five and six voices, where the voice search weighs few
// candidates a position and the passes after it walk every position for each
// voice; with the time each counted unit took.
void BM_ManyVoicesLongMelody(benchmark::State& state) {
  const std::string preset = kDensePresets[static_cast<std::size_t>(state.range(0))];
  const int voices = static_cast<int>(state.range(1));
  constexpr std::size_t kNotes = 100000;
  state.SetLabel(preset + " " + std::to_string(kNotes) + " notes " + std::to_string(voices) + " voices");
  const auto began = std::chrono::steady_clock::now();
  run_request(state, request_text(preset, kNotes, voices), api::plan_generate);
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - began;
  const double work = static_cast<double>(wc::request_work());
  if (work > 0) state.counters["ns_per_unit"] = took.count() / work;
}

BENCHMARK(BM_FoundRequest)
    ->DenseRange(0, static_cast<int>(std::size(kFound)) - 1)
    ->ArgName("request")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestRequests)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kPresets)) - 1, 1), {0, 1}})
    ->ArgNames({"preset", "size"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SparseRequests)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(22000)
    ->Arg(44000)
    ->ArgName("last_beat")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpanRequests)
    ->DenseRange(0, static_cast<int>(std::size(kSpanRequests)) - 1)
    ->ArgName("request")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhraseBoundariesAtTheBound)
    ->ArgsProduct({{1000, 2000, 4000, 100000}, {1, 0}})
    ->ArgNames({"notes", "spread"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyShapes)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kHeavyShapes)) - 1, 1), {1024, 2048, 4096}})
    ->ArgNames({"shape", "notes"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixVoicesBelowAHighLine)->Arg(104)->Arg(1040)->ArgName("notes")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DensePlacedRequests)
    ->ArgsProduct({{3, 6}, {0, 1}, {15360, 30720}})
    ->ArgNames({"voices", "placement", "notes"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseFewVoices)
    ->DenseRange(0, static_cast<int>(std::size(kFewVoiceShapes)) - 1)
    ->ArgName("shape")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDenseRequests)
    ->DenseRange(0, static_cast<int>(std::size(kPageShapes)) - 1)
    ->ArgName("shape")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageEighthNotes)
    ->DenseRange(0, static_cast<int>(std::size(kPageEighthShapes)) - 1)
    ->ArgName("shape")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeapingMelodies)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kLeapingShapes)) - 1, 1), {0, 1},
                   {25000, 50000}})
    ->ArgNames({"shape", "leaps", "notes"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyVoicesLongMelody)
    ->ArgsProduct({{0, 1}, {4, 5, 6}})
    ->ArgNames({"preset", "voices"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseRequests)
    ->ArgsProduct({{0, 1}, {15360, 30720, 61440, 119040, 122880}})
    ->ArgNames({"preset", "notes"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
