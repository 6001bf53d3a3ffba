// The plug-in processor's audio blocks with the largest states a host may
// give it, and the host's state calls that bring them:
//  - BM_LiveDenseBlocks: the largest live part a request may bring (65,536
//    notes), every note on one beat, played by the host's transport; the
//    blocks that send the backlog, each timed against its own length;
//  - BM_PreviewDenseBlocks: the same notes as a SoundFont preview;
//  - BM_SetStateLivePart: setStateInformation with a live part of that many
//    notes (parsed and installed), and with a million (refused).
// Counters: the slowest block in microseconds and as a share of the block's
// duration (its real-time budget), and the mean, each in wall time and in the
// thread's own processor time (on a busy machine a block's wall time also
// holds the time the thread waited for a processor; its processor time is
// the block's own work).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <time.h>

#include "processor_rig.hpp"
#include "tessiro/json/value.hpp"

namespace {

using plugin_test::Rig;

std::string denseRequest(int notes, double beat) {
  std::string request = "{\"perPartChannels\":true,\"notes\":[";
  for (int i = 0; i < notes; ++i)
    request += (i ? ",{\"pitch\":" : "{\"pitch\":") + std::to_string(i % 128) + ",\"startBeats\":" + tsr::json::number_to_string(beat) +
               ",\"durationBeats\":0.5,\"velocity\":0.8,\"voice\":" + std::to_string(i % 16) + "}";
  request += "]}";
  return request;
}

struct BlockTimes {
  double worst = 0.0, total = 0.0, worstCpu = 0.0, totalCpu = 0.0;
  int blocks = 0;
  // One block's wall time and processor time, in microseconds.
  void add(std::pair<double, double> microseconds) {
    worst = std::max(worst, microseconds.first);
    total += microseconds.first;
    worstCpu = std::max(worstCpu, microseconds.second);
    totalCpu += microseconds.second;
    ++blocks;
  }
};

void report(benchmark::State& state, const BlockTimes& t, int block, double rate) {
  const double budget = block / rate * 1e6;
  state.counters["worst_block_us"] = t.worst;
  state.counters["worst_share_of_budget"] = t.worst / budget;
  state.counters["mean_block_us"] = t.blocks ? t.total / t.blocks : 0.0;
  state.counters["worst_block_cpu_us"] = t.worstCpu;
  state.counters["worst_cpu_share_of_budget"] = t.worstCpu / budget;
  state.counters["mean_block_cpu_us"] = t.blocks ? t.totalCpu / t.blocks : 0.0;
  state.counters["blocks"] = t.blocks;
}

// The processor time this thread has used, in microseconds.
double threadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

std::pair<double, double> timedBlock(Rig& rig, juce::AudioBuffer<float>& audio) {
  juce::MidiBuffer midi;
  audio.clear();
  const double cpuStart = threadCpuMicroseconds();
  const auto start = std::chrono::steady_clock::now();
  rig.processor.processBlock(audio, midi);
  const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  return {wall, threadCpuMicroseconds() - cpuStart};
}

void BM_LiveDenseBlocks(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const double rate = 48000.0;
  const juce::String request(denseRequest(65536, 1.0));
  BlockTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    Rig rig;
    rig.prepare(rate, block);
    rig.call("qvLiveStart", {request});
    juce::AudioBuffer<float> audio(2, block);
    state.ResumeTiming();
    // From beat 0 until a beat past the part, the backlog included.
    for (double beat = 0.0; beat < 4.0; beat += block * 2.0 / rate) {
      rig.head.at(beat);
      times.add(timedBlock(rig, audio));
    }
  }
  report(state, times, block, rate);
}
BENCHMARK(BM_LiveDenseBlocks)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreviewDenseBlocks(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const double rate = 48000.0;
  const juce::String request(denseRequest(65536, 0.0));
  BlockTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    Rig rig(false);
    rig.prepare(rate, block);
    if (rig.processor.synth.load() == nullptr) {
      state.SkipWithError("no SoundFont synthesiser");
      return;
    }
    rig.call("qvPreviewStart", {request});
    juce::AudioBuffer<float> audio(2, block);
    state.ResumeTiming();
    for (int at = 0; at < static_cast<int>(rate * 1.5); at += block) times.add(timedBlock(rig, audio));
  }
  report(state, times, block, rate);
}
BENCHMARK(BM_PreviewDenseBlocks)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

juce::MemoryBlock stateWithLivePart(const std::string& live) {
  juce::MemoryOutputStream out;
  out.writeString("{}");
  out.writeInt(1240);
  out.writeInt(740);
  out.writeString(live);
  return out.getMemoryBlock();
}

void BM_SetStateLivePart(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  const juce::MemoryBlock bytes = stateWithLivePart(denseRequest(notes, 1.0));
  Rig rig;
  rig.prepare(48000.0, 512);
  for (auto _ : state) rig.processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
  state.counters["state_mib"] = static_cast<double>(bytes.getSize()) / (1 << 20);
  state.counters["events"] = static_cast<double>(rig.processor.liveEvents.size());
}
BENCHMARK(BM_SetStateLivePart)->Arg(65536)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
