#pragma once
// The audio-output library as the engine sees it: the default output device,
// its name and default configuration, and output streams of interleaved
// 32-bit float samples. The RtAudio form serves the application; tests drive
// a fake one callback by callback.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tessiro/result.hpp"

namespace app_lib::audio {

struct OutputConfig {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::string sample_format;  // "F32", "I16", ...
};

// Called on the audio thread with the device buffer: `samples` interleaved samples.
using DataCallback = std::function<void(float* buffer, std::size_t samples)>;
// Called with the library's text when the stream reports an error.
using ErrorCallback = std::function<void(std::string_view error)>;

// A built stream; destroying it stops the output and waits for a running callback.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual tsr::Status start() = 0;
  // Whether the stream's error callback reports every end of it (a JACK
  // client that its server shuts down): then frames that stop coming are a
  // stall to wait out, and the default device is this one while it runs.
  virtual bool reports_its_end() const { return false; }
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual tsr::Result<std::string> name() = 0;
  virtual tsr::Result<OutputConfig> default_output_config() = 0;
  // A stream on this device with the configuration's rate and channel count
  // and the device's default buffer size.
  virtual tsr::Result<std::unique_ptr<OutputStream>> build_output_stream(const OutputConfig& config, DataCallback data,
                                                                          ErrorCallback error) = 0;
};

class AudioOutputBackend {
 public:
  virtual ~AudioOutputBackend() = default;
  // The default host's default output device, or null when there is none.
  virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
};

// A JACK server when one answers, else RtAudio's PulseAudio and ALSA APIs (as compiled).
std::shared_ptr<AudioOutputBackend> rtaudio_backend();
// The JACK server's output, or null when no server answers.
std::unique_ptr<OutputDevice> jack_output_device();

// Held around every open and close of a JACK client that this program opens
// itself (the audio output, MIDI input and their probes). libjack keeps one
// connection to a server per process: a client that closes after its server
// died must not meet an open to a new server.
std::recursive_mutex& jack_client_mutex();

}  // namespace app_lib::audio
