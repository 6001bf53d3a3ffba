// The voice-leading stage's level run at the standard rule level over a
// basic-triads song of 64 and 512 onsets with three and four parts below the
// tune, every kept rule on. Reports the candidates charged to the work meter
// per run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "stage/confirmed.hpp"
#include "stage/engine_shape.hpp"
#include "stage/level_run.hpp"
#include "stage/rules.hpp"
#include "stage/scope.hpp"
#include "stage/search.hpp"

namespace {

namespace vls = harmony_core::engine::voice_leading_stage;
namespace vm = vls::model;

// What a search run is given, built once per benchmark and then held const, so every iteration
// starts from the same parts, scope and rules.
struct Setting {
  vm::Song song;
  std::vector<vm::Part> parts;
  vls::context::Scope scope;
  vls::VlStage stage;
  vls::rules::SongRules rules;
};

// Bars of I, IV, V, I; each part takes the chord tone below the part above
// it, so the parts move in parallel where the chords allow.
Setting setting(std::size_t onsets, std::size_t voices) {
  static const double kTune[] = {72, 74, 76, 77, 79, 77, 76, 74};
  static const std::vector<std::vector<double>> kChords = {{0, 4, 7}, {5, 9, 0}, {7, 11, 2}, {0, 4, 7}};
  static const double kRoots[] = {0, 5, 7, 0};
  Setting s;
  harmony_core::engine::input_adapter::OracleInput request;
  request.preset = "basic-triads";
  request.voiceCount = static_cast<double>(voices);
  request.placement = "below";
  request.scalePitchClasses = {0, 2, 4, 5, 7, 9, 11};
  harmony_core::engine::output_adapter_types::OracleOutputHashed output;
  // The loop below appends through these optionals, so each must hold an empty list before the
  // first onset.
  output.chordRoots.emplace();
  output.chordQualities.emplace();
  output.chordPitchClassesByPosition.emplace();
  s.parts.assign(voices, {});
  for (std::size_t i = 0; i < onsets; ++i) {
    const double t = kTune[i % 8];
    // The chord changes every four onsets and repeats after sixteen, while the tune repeats after
    // eight: onset 9 has tune note 74 over the third chord, the one on root 7.
    const std::size_t c = (i / 4) % 4;
    s.song.tune.push_back({t, static_cast<double>(i), 1});
    s.song.chords.push_back(vm::PlannedChord::make(kChords[c], kRoots[c], "major"));
    request.melodyNotes.push_back({t, static_cast<double>(i), 1, {}, {}});
    output.chordRoots->push_back(kRoots[c]);
    output.chordQualities->push_back("major");
    output.chordPitchClassesByPosition->push_back(kChords[c]);
    double above = t;
    for (std::size_t p = 0; p < voices; ++p) {
      // Starts a semitone below the part above, so no two parts share a pitch even when that part
      // is on a chord tone. Over the first chord, tune 72 gives 67, then 64, then 60.
      double x = above - 1;
      while (std::find(kChords[c].begin(), kChords[c].end(), static_cast<double>(vm::pc(x))) == kChords[c].end()) x -= 1;
      // The last part drops the tone just found and takes the chord's root from 48 up: 48, 53, 55,
      // 48 over the four bars.
      if (p + 1 == voices) x = 48 + kRoots[c];
      s.parts[p].push_back({x, static_cast<double>(i), 1});
      above = x;
    }
  }
  s.song.embellished.assign(onsets, 0);
  s.song.meter = "4/4";
  s.song.voice_count = voices;
  s.song.classical = true;
  s.song.served = true;
  // The rules read the voices from the output, so the finished parts are converted only after the
  // loop has filled them.
  output.voices = vls::engine_shape::to_engine(s.parts);
  s.stage = vls::VlStage::production();
  s.scope = vls::context::Scope::for_request(s.song, "basic-triads", "below", s.stage);
  s.scope.rules_level = 0;
  s.rules = vls::rules::SongRules::for_request(request, output, onsets, s.stage, {});
  return s;
}

void BM_StageSearchRun(benchmark::State& state) {
  const Setting s = setting(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  namespace search = vls::search;
  std::uint64_t charged = 0;
  std::uint64_t accepted = 0;
  for (auto _ : state) {
    // These resets and the meter's start are inside the timed loop, so their cost counts towards
    // the measured time, and each run begins from the same state.
    vls::confirmed::fast_reset(true);
    vls::confirmed::reach_reset(true);
    search::work_start(0);
    auto result = search::run(search::LevelSong::of(s.song), s.parts, s.scope, s.stage, s.rules);
    // Overwritten on each pass, as is the accepted count, so the counters show the last run and
    // not a sum.
    charged = search::work_finish().first;
    accepted = result.second.accepted;
    benchmark::DoNotOptimize(result);
  }
  state.counters["candidates"] = static_cast<double>(charged);
  state.counters["accepted"] = static_cast<double>(accepted);
}
// Each pair is onsets, then voices. With one iteration, each reported time is that of a single
// run.
BENCHMARK(BM_StageSearchRun)
    ->Args({64, 3})
    ->Args({64, 4})
    ->Args({512, 3})
    ->Args({512, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
