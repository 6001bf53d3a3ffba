#pragma once
// Shared pieces of the audio tests: a synthesiser configured as the engine
// configures its own (effects off), a resource folder with the test
// SoundFont, an engine handle whose ring the test reads itself, and a spawner
// that keeps its tasks for the test to run.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app_lib/audio/commands.hpp"
#include "app_lib/audio/engine.hpp"
#include "fluidsynth_safe/fluidsynth_safe.hpp"

namespace app_lib::audio::testing {

// The tests hear the synthesiser without reverb and chorus.
inline const bool kEffectsOff = (setenv("QV_NO_REVERB", "1", 1), true);

inline fluidsynth_safe::FluidSynth reference_synth(std::uint32_t rate = 48000) {
  fluidsynth_safe::SynthConfig config;
  config.reverb_active = false;
  config.chorus_active = false;
  auto synth = fluidsynth_safe::FluidSynth::new_with_config(rate, config);
  if (!synth.ok()) throw std::runtime_error(synth.error().message());
  auto s = std::move(synth).value();
  if (!s.load_soundfont(TSR_TEST_SOUNDFONT, true).ok()) throw std::runtime_error("no test SoundFont");
  if (!s.apply_effect_sends(0, 0).ok()) throw std::runtime_error("effect sends");
  return s;
}

// A fresh folder of its own (a name made of the pid alone can meet the
// leftovers of an earlier process of the same pid that was killed).
inline std::filesystem::path fresh_folder(const std::string& prefix) {
  std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp " + name);
  return name;
}

// A resource folder with the test SoundFont as the program's, removed at the end.
struct ResourceDir {
  std::filesystem::path path = fresh_folder("tsr-res-");
  ResourceDir() {
    std::filesystem::create_directories(path / "soundfonts");
    std::filesystem::create_symlink(TSR_TEST_SOUNDFONT, path / "soundfonts" / "Tessiro.sf2");
  }
  ~ResourceDir() { std::filesystem::remove_all(path); }
};

// An engine without a stream: the test is the ring's consumer.
struct ProbeEngine {
  AudioEngineHandle handle;
  std::shared_ptr<MessageChannel> channel;

  std::vector<EngineMessage> drain() {
    std::vector<EngineMessage> out;
    while (auto m = channel->messages.pop()) out.push_back(std::move(*m));
    return out;
  }
};

inline ProbeEngine probe_engine(std::uint32_t rate = 48000) {
  auto channel = std::make_shared<MessageChannel>();
  auto inner = std::make_shared<AudioEngineInner>();
  inner->producer = RingProducer(channel);
  inner->frame_counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  inner->gain_cell = std::make_shared<std::atomic<float>>(1.0F);
  inner->sample_rate = rate;
  inner->device_name = "probe";
  return ProbeEngine{AudioEngineHandle(inner), channel};
}

inline commands::AudioEngineState state_with(const AudioEngineHandle& handle) {
  commands::AudioEngineState state;
  state.slot->handle = handle;
  return state;
}

// Keeps every delayed task; the test runs them.
struct RecordingSpawner {
  struct Task {
    std::chrono::milliseconds delay;
    std::function<void()> run;
  };
  std::shared_ptr<std::vector<Task>> tasks = std::make_shared<std::vector<Task>>();
  commands::Spawner spawner() const {
    return [tasks = tasks](std::chrono::milliseconds delay, std::function<void()> task) {
      tasks->push_back({delay, std::move(task)});
    };
  }
};

}  // namespace app_lib::audio::testing
