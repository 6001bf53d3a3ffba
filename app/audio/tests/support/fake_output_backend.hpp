#pragma once
// An audio-output library that tests drive by hand: a default device whose
// name, configuration and failures they set, and streams whose callbacks they
// run one device buffer at a time.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_lib/audio/output_backend.hpp"

namespace app_lib::audio::testing {

struct FakeDeviceSetup {
  std::optional<std::string> name = "Fake Speakers";  // none: the name cannot be read
  OutputConfig config{48000, 2, "F32"};
  std::optional<std::string> config_error;
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
  bool reports_its_end = false;  // as a JACK client's stream
};

class FakeAudioSystem : public AudioOutputBackend {
 public:
  struct StreamCore {
    DataCallback data;
    ErrorCallback error;
    std::uint32_t channels = 0;
    bool started = false;
    bool alive = true;
  };

  // The default device; none means no output device at all.
  void set_default_device(std::optional<FakeDeviceSetup> setup) {
    std::lock_guard lock(mutex_);
    device_ = std::move(setup);
  }

  // Runs the callback of the most recent live, started stream with one buffer of
  // `frames` frames; returns the buffer (empty when there is no such stream).
  std::vector<float> run(std::size_t frames) {
    std::lock_guard lock(mutex_);
    auto core = current_locked();
    if (!core) return {};
    std::vector<float> buffer(frames * core->channels, 99.0F);
    core->data(buffer.data(), buffer.size());
    return buffer;
  }
  // Runs a buffer of exactly `samples` samples.
  std::vector<float> run_samples(std::size_t samples) {
    std::lock_guard lock(mutex_);
    auto core = current_locked();
    if (!core) return {};
    std::vector<float> buffer(samples, 99.0F);
    core->data(buffer.data(), buffer.size());
    return buffer;
  }
  void report_stream_error(const std::string& text) {
    std::shared_ptr<StreamCore> core;
    {
      std::lock_guard lock(mutex_);
      core = current_locked();
    }
    if (core) core->error(text);
  }
  std::size_t streams_built() {
    std::lock_guard lock(mutex_);
    return streams_.size();
  }
  std::size_t live_streams() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& s : streams_) n += s->alive ? 1U : 0U;
    return n;
  }

  std::unique_ptr<OutputDevice> default_output_device() override;

  // While held, asking for the default device waits (a sound system that
  // does not answer) until released.
  void hold_device_queries() {
    std::lock_guard lock(hold_mutex_);
    held_ = true;
  }
  void release_device_queries() {
    {
      std::lock_guard lock(hold_mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // How often the default device was asked for.
  std::size_t device_queries() {
    std::lock_guard lock(hold_mutex_);
    return queries_;
  }

 private:
  friend class FakeDevice;
  friend class FakeStream;
  std::shared_ptr<StreamCore> current_locked() {
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it)
      if ((*it)->alive && (*it)->started) return *it;
    return nullptr;
  }

  std::mutex hold_mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::size_t queries_ = 0;
  std::mutex mutex_;
  std::optional<FakeDeviceSetup> device_ = FakeDeviceSetup{};
  std::vector<std::shared_ptr<StreamCore>> streams_;
};

class FakeStream : public OutputStream {
 public:
  FakeStream(FakeAudioSystem& system, std::shared_ptr<FakeAudioSystem::StreamCore> core,
             std::optional<std::string> start_error, bool reports_its_end)
      : system_(system), core_(std::move(core)), start_error_(std::move(start_error)), reports_its_end_(reports_its_end) {}
  ~FakeStream() override {
    std::lock_guard lock(system_.mutex_);
    core_->alive = false;
    core_->data = nullptr;  // the render state goes with the stream
  }
  tsr::Status start() override {
    if (start_error_) return tsr::error(*start_error_);
    std::lock_guard lock(system_.mutex_);
    core_->started = true;
    return tsr::ok_status();
  }
  bool reports_its_end() const override { return reports_its_end_; }

 private:
  FakeAudioSystem& system_;
  std::shared_ptr<FakeAudioSystem::StreamCore> core_;
  std::optional<std::string> start_error_;
  bool reports_its_end_;
};

class FakeDevice : public OutputDevice {
 public:
  FakeDevice(FakeAudioSystem& system, FakeDeviceSetup setup) : system_(system), setup_(std::move(setup)) {}
  tsr::Result<std::string> name() override {
    if (!setup_.name) return tsr::error("name unavailable");
    return *setup_.name;
  }
  tsr::Result<OutputConfig> default_output_config() override {
    if (setup_.config_error) return tsr::error(*setup_.config_error);
    return setup_.config;
  }
  tsr::Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config, DataCallback data,
                                                                  ErrorCallback error) override {
    if (setup_.build_error) return tsr::error(*setup_.build_error);
    auto core = std::make_shared<FakeAudioSystem::StreamCore>();
    core->data = std::move(data);
    core->error = std::move(error);
    core->channels = config.channels;
    {
      std::lock_guard lock(system_.mutex_);
      system_.streams_.push_back(core);
    }
    return std::unique_ptr<OutputStream>(std::make_unique<FakeStream>(system_, core, setup_.start_error, setup_.reports_its_end));
  }

 private:
  FakeAudioSystem& system_;
  FakeDeviceSetup setup_;
};

inline std::unique_ptr<OutputDevice> FakeAudioSystem::default_output_device() {
  {
    std::unique_lock hold(hold_mutex_);
    ++queries_;
    released_.wait(hold, [this] { return !held_; });
  }
  std::lock_guard lock(mutex_);
  if (!device_) return nullptr;
  return std::make_unique<FakeDevice>(*this, *device_);
}

}  // namespace app_lib::audio::testing
