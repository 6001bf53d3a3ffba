// The audio output on a JACK server, straight on libjack.
//
// RtAudio's JACK stream closes itself from a thread of its own when the
// server shuts the client down, while its owner may be closing or deleting
// the same stream: the client is then closed twice, and libjack's state is
// left broken (a later jack_client_open or jack_client_close hangs or
// crashes). Here a client is closed exactly once, under its own lock (see
// app_lib/audio/jack_client.hpp).

#include <jack/jack.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_lib/audio/jack_client.hpp"
#include "app_lib/audio/output_backend.hpp"

namespace app_lib::audio {

namespace {

using jack::Client;

constexpr std::size_t kMaxChannels = 2;
// Frames interleaved per render; longer JACK periods are rendered in parts.
constexpr std::size_t kChunkFrames = 4096;

// What the process callback works on: the client keeps it until it is closed.
struct Render {
  DataCallback data;
  std::size_t channels = 0;
  std::vector<float> interleaved;
  std::vector<jack_port_t*> ports;

  static int process(jack_nframes_t frames, void* self) {
    static_cast<Render*>(self)->render(frames);
    return 0;
  }

  void render(std::size_t frames) {
    float* out[kMaxChannels] = {};
    for (std::size_t c = 0; c < channels; ++c)
      out[c] = static_cast<float*>(jack_port_get_buffer(ports[c], static_cast<jack_nframes_t>(frames)));
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(kChunkFrames, frames - done);
      data(interleaved.data(), n * channels);
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t c = 0; c < channels; ++c) out[c][done + j] = interleaved[j * channels + c];
      done += n;
    }
  }
};

class JackStream : public OutputStream {
 public:
  JackStream(std::shared_ptr<Client> client, DataCallback data, ErrorCallback error, std::size_t channels)
      : client_(std::move(client)), error_(std::move(error)), render_(std::make_shared<Render>()) {
    render_->data = std::move(data);
    render_->channels = channels;
    render_->interleaved.assign(kChunkFrames * channels, 0.0F);
    client_->callback_state = render_;
  }

  ~JackStream() override {
    // A shutdown reported from now on tells no one.
    client_->set_shutdown_notice(nullptr);
    client_->close();
  }

  tsr::Status open() {
    for (std::size_t c = 0; c < render_->channels; ++c) {
      const std::string name = "outport " + std::to_string(c);
      jack_port_t* port =
          jack_port_register(client_->handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (port == nullptr) return tsr::error("the JACK output port could not be registered");
      render_->ports.push_back(port);
    }
    if (jack_set_process_callback(client_->handle, &Render::process, render_.get()) != 0)
      return tsr::error("the JACK process callback could not be set");
    // On a thread of libjack's, once the client is marked dead (a rebuild's new client closes it first).
    client_->set_shutdown_notice([error = error_] {
      if (error) error("the JACK server shut the client down");
    });
    return tsr::ok_status();
  }

  tsr::Status start() override {
    if (jack_activate(client_->handle) != 0) return tsr::error("the JACK client could not be activated");
    client_->active = true;
    // Each channel to the physical playback port of the same place, when there is one.
    const char** playback =
        jack_get_ports(client_->handle, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (playback != nullptr) {
      for (std::size_t c = 0; c < render_->ports.size() && playback[c] != nullptr; ++c)
        static_cast<void>(jack_connect(client_->handle, jack_port_name(render_->ports[c]), playback[c]));
      jack_free(static_cast<void*>(playback));
    }
    return tsr::ok_status();
  }

  // The server tells when it shuts the client down; a server that stalls holds its frames back and goes on.
  bool reports_its_end() const override { return true; }

 private:
  std::shared_ptr<Client> client_;
  ErrorCallback error_;
  std::shared_ptr<Render> render_;
};

class JackDevice : public OutputDevice {
 public:
  explicit JackDevice(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  tsr::Result<std::string> name() override { return std::string("JACK"); }

  tsr::Result<OutputConfig> default_output_config() override {
    if (client_ == nullptr) return tsr::error("the JACK device is in use");
    OutputConfig config;
    config.sample_rate = jack_get_sample_rate(client_->handle);
    if (config.sample_rate == 0) return tsr::error("the JACK server reports no sample rate");
    config.channels = static_cast<std::uint32_t>(kMaxChannels);
    config.sample_format = "F32";
    return config;
  }

  tsr::Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config, DataCallback data,
                                                                  ErrorCallback error) override {
    if (client_ == nullptr) return tsr::error("the JACK device is in use");
    const std::size_t channels = std::clamp<std::size_t>(config.channels, 1, kMaxChannels);
    // The stream takes the device's client; a device builds one stream.
    auto stream = std::make_unique<JackStream>(std::exchange(client_, nullptr), std::move(data), std::move(error),
                                               channels);
    TSR_TRY_STATUS(stream->open());
    return std::unique_ptr<OutputStream>(std::move(stream));
  }

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace

std::unique_ptr<OutputDevice> jack_output_device() {
  std::shared_ptr<Client> client = jack::open_client();
  if (client == nullptr) return nullptr;
  return std::make_unique<JackDevice>(std::move(client));
}

}  // namespace app_lib::audio
