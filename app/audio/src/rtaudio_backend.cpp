// The audio-output library: a JACK server when one answers (jack_output.cpp),
// else RtAudio's other APIs (PulseAudio, then ALSA, as compiled). RtAudio
// reports failures by throwing: every call is wrapped, and none is made on
// the audio thread.

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_lib/audio/output_backend.hpp"
#include "app_lib/audio/quiet_libraries.hpp"

namespace app_lib::audio {

namespace {

constexpr unsigned int kBufferFrames = 512;

// RtAudio's error callback carries no user data: the stream built last
// receives the errors (the engine runs one stream at a time, and during a
// rebuild both belong to the same engine).
std::mutex g_error_mutex;
ErrorCallback g_error_target;

void on_rtaudio_error(RtAudioError::Type type, const std::string& text) {
  if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
  ErrorCallback target;
  {
    std::lock_guard lock(g_error_mutex);
    target = g_error_target;
  }
  if (target) target(text);
}

class RtAudioStream : public OutputStream {
 public:
  RtAudioStream(DataCallback data, std::uint32_t channels) : data_(std::move(data)), channels_(channels) {}
  ~RtAudioStream() override {
    try {
      if (audio_ && audio_->isStreamOpen()) audio_->closeStream();
    } catch (...) {
    }
    audio_.reset();
  }

  tsr::Status open(RtAudio::Api api, unsigned int device, std::uint32_t sample_rate) {
    try {
      audio_ = std::make_unique<RtAudio>(api);
      audio_->showWarnings(false);
      RtAudio::StreamParameters params;
      params.deviceId = device;
      params.nChannels = channels_;
      params.firstChannel = 0;
      RtAudio::StreamOptions options;
      options.streamName = "Tessiro";
      unsigned int frames = kBufferFrames;
      audio_->openStream(&params, nullptr, RTAUDIO_FLOAT32, sample_rate, &frames, &RtAudioStream::callback, this,
                         &options, &on_rtaudio_error);
      if (!audio_->isStreamOpen()) return tsr::error("the stream did not open");
    } catch (const std::exception& e) {
      return tsr::error(e.what());
    }
    return tsr::ok_status();
  }

  tsr::Status start() override {
    try {
      audio_->startStream();
      if (!audio_->isStreamRunning()) return tsr::error("the stream did not start");
    } catch (const std::exception& e) {
      return tsr::error(e.what());
    }
    return tsr::ok_status();
  }

 private:
  static int callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<RtAudioStream*>(user);
    self->data_(static_cast<float*>(output), static_cast<std::size_t>(frames) * self->channels_);
    return 0;
  }

  // Declared first, destroyed last: the stream is closed before the callback goes.
  DataCallback data_;
  std::uint32_t channels_;
  std::unique_ptr<RtAudio> audio_;
};

class RtAudioDevice : public OutputDevice {
 public:
  RtAudioDevice(RtAudio::Api api, unsigned int id, RtAudio::DeviceInfo info)
      : api_(api), id_(id), info_(std::move(info)) {}

  tsr::Result<std::string> name() override {
    if (!info_.probed) return tsr::error("the device could not be probed");
    return info_.name;
  }

  tsr::Result<OutputConfig> default_output_config() override {
    if (!info_.probed) return tsr::error("the device could not be probed");
    if (info_.outputChannels == 0) return tsr::error("the device has no output channels");
    OutputConfig config;
    if (info_.preferredSampleRate != 0) {
      config.sample_rate = info_.preferredSampleRate;
    } else if (std::find(info_.sampleRates.begin(), info_.sampleRates.end(), 48000U) != info_.sampleRates.end()) {
      config.sample_rate = 48000;
    } else if (!info_.sampleRates.empty()) {
      config.sample_rate = *std::max_element(info_.sampleRates.begin(), info_.sampleRates.end());
    } else {
      return tsr::error("the device reports no sample rate");
    }
    config.channels = std::min(info_.outputChannels, 2U);
    // RtAudio converts 32-bit float to whatever the device takes.
    config.sample_format = "F32";
    return config;
  }

  tsr::Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config, DataCallback data,
                                                                  ErrorCallback error) override {
    {
      std::lock_guard lock(g_error_mutex);
      g_error_target = std::move(error);
    }
    auto stream = std::make_unique<RtAudioStream>(std::move(data), config.channels);
    auto opened = stream->open(api_, id_, config.sample_rate);
    if (!opened.ok()) return std::move(opened).take_error();
    return std::unique_ptr<OutputStream>(std::move(stream));
  }

 private:
  RtAudio::Api api_;
  unsigned int id_;
  RtAudio::DeviceInfo info_;
};

class RtAudioBackend : public AudioOutputBackend {
 public:
  std::unique_ptr<OutputDevice> default_output_device() override {
    if (auto jack = jack_output_device()) return jack;
    quiet_audio_libraries();
    try {
      std::unique_ptr<RtAudio> audio = open_default_api();
      if (audio == nullptr || audio->getDeviceCount() == 0) return nullptr;
      const unsigned int id = audio->getDefaultOutputDevice();
      return std::make_unique<RtAudioDevice>(audio->getCurrentApi(), id, audio->getDeviceInfo(id));
    } catch (...) {
      return nullptr;
    }
  }

 private:
  // RtAudio's own choice of API (the first compiled one with a device, else
  // the last), made here so that its warnings are off before the first
  // probe; its JACK API is never used (see jack_output.cpp).
  static std::unique_ptr<RtAudio> open_default_api() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::unique_ptr<RtAudio> last;
    for (RtAudio::Api api : apis) {
      if (api == RtAudio::UNIX_JACK) continue;
      auto audio = std::make_unique<RtAudio>(api);
      audio->showWarnings(false);
      if (audio->getDeviceCount() > 0) return audio;
      last = std::move(audio);
    }
    return last;
  }
};

}  // namespace

std::shared_ptr<AudioOutputBackend> rtaudio_backend() { return std::make_shared<RtAudioBackend>(); }

}  // namespace app_lib::audio
