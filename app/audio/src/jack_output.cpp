// The audio output on a JACK server, straight on libjack.
//
// RtAudio's JACK stream closes itself from a thread of its own when the
// server shuts the client down, while its owner may be closing or deleting
// the same stream: the client is then closed twice, and libjack's state is
// left broken (a later jack_client_open or jack_client_close hangs or
// crashes). Here a client is closed exactly once, under its own lock.
//
// A client that the server shut down must be closed at once, off libjack's
// thread: libjack keeps one connection to a server per process, made by the
// first client and dropped with the last, and it reads the server's shared
// memory while it closes. A dead client that is still open when a server of
// the same name starts again closes into the new server's memory and
// crashes, and a client opened meanwhile joins the dead server's state (it
// opens, registers its ports on the new server and is never called back).
// And it must not be closed while its server is still shutting down: the
// server waits for its clients, and the close waits for the server. So the
// shutdown marks the client dead and raises the stream's error, and a thread
// of its own closes the client as soon as that server is gone (its socket,
// /dev/shm/jack_<server>_<uid>_0, is no longer the one the client connected
// to, or takes no connection); an open of a new client closes every dead one
// first.

#include <jack/jack.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_lib/audio/device_thread.hpp"
#include "app_lib/audio/output_backend.hpp"
#include "app_lib/audio/quiet_libraries.hpp"

namespace app_lib::audio {

namespace {

constexpr const char* kClientName = "Tessiro";
constexpr std::size_t kMaxChannels = 2;
// Frames interleaved per render; longer JACK periods are rendered in parts.
constexpr std::size_t kChunkFrames = 4096;

// Where the JACK server of this process's clients takes them.
std::string server_socket_path() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  const std::string server = name != nullptr && *name != '\0' ? name : "default";
  return "/dev/shm/jack_" + server + "_" + std::to_string(::getuid()) + "_0";
}

struct SocketId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const SocketId&) const = default;
};

std::optional<SocketId> socket_id(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return SocketId{info.st_dev, info.st_ino};
}

bool takes_connections(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return false;
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// An open client; closed at the latest when the last owner lets go of it.
struct Client {
  std::mutex mutex;
  jack_client_t* handle = nullptr;  // null once closed
  bool active = false;
  std::atomic<bool> dead{false};  // the server shut it down
  std::string socket_path;
  std::optional<SocketId> server;  // the server's socket when the client opened

  // Whether the server that shut this client down has gone.
  bool server_gone() const {
    const std::optional<SocketId> now = socket_id(socket_path);
    return !now || now != server || !takes_connections(socket_path);
  }

  void close() {
    std::lock_guard order(jack_client_mutex());
    std::lock_guard lock(mutex);
    if (handle == nullptr) return;
    // Deactivating waits for a running process callback; after the close no callback runs.
    if (active && !dead.load()) jack_deactivate(handle);
    jack_client_close(handle);
    handle = nullptr;
  }
  ~Client() { close(); }
};

// Every client this backend opened that may still be open (guarded by jack_client_mutex()).
std::vector<std::weak_ptr<Client>> g_clients;

std::shared_ptr<Client> open_client() {
  quiet_audio_libraries();
  std::lock_guard lock(jack_client_mutex());
  std::vector<std::weak_ptr<Client>> open;
  for (const auto& weak : g_clients) {
    const std::shared_ptr<Client> c = weak.lock();
    if (c == nullptr) continue;
    if (c->dead.load()) c->close();
    else open.push_back(c);
  }
  g_clients = std::move(open);
  jack_status_t status{};
  jack_client_t* handle = jack_client_open(kClientName, JackNoStartServer, &status);
  if (handle == nullptr) return nullptr;
  auto client = std::make_shared<Client>();
  client->handle = handle;
  client->socket_path = server_socket_path();
  client->server = socket_id(client->socket_path);
  g_clients.push_back(client);
  return client;
}

class JackStream : public OutputStream {
 public:
  JackStream(std::shared_ptr<Client> client, DataCallback data, ErrorCallback error, std::size_t channels)
      : client_(std::move(client)), data_(std::move(data)), error_(std::move(error)), channels_(channels),
        interleaved_(kChunkFrames * channels, 0.0F) {}

  ~JackStream() override { client_->close(); }

  tsr::Status open() {
    for (std::size_t c = 0; c < channels_; ++c) {
      const std::string name = "outport " + std::to_string(c);
      jack_port_t* port =
          jack_port_register(client_->handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (port == nullptr) return tsr::error("the JACK output port could not be registered");
      ports_.push_back(port);
    }
    if (jack_set_process_callback(client_->handle, &JackStream::process, this) != 0)
      return tsr::error("the JACK process callback could not be set");
    jack_on_shutdown(client_->handle, &JackStream::on_shutdown, this);
    return tsr::ok_status();
  }

  tsr::Status start() override {
    if (jack_activate(client_->handle) != 0) return tsr::error("the JACK client could not be activated");
    client_->active = true;
    // Each channel to the physical playback port of the same place, when there is one.
    const char** playback =
        jack_get_ports(client_->handle, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (playback != nullptr) {
      for (std::size_t c = 0; c < ports_.size() && playback[c] != nullptr; ++c)
        static_cast<void>(jack_connect(client_->handle, jack_port_name(ports_[c]), playback[c]));
      jack_free(static_cast<void*>(playback));
    }
    return tsr::ok_status();
  }

 private:
  static int process(jack_nframes_t frames, void* self) {
    static_cast<JackStream*>(self)->render(frames);
    return 0;
  }

  void render(std::size_t frames) {
    float* out[kMaxChannels] = {};
    for (std::size_t c = 0; c < channels_; ++c)
      out[c] = static_cast<float*>(jack_port_get_buffer(ports_[c], static_cast<jack_nframes_t>(frames)));
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(kChunkFrames, frames - done);
      data_(interleaved_.data(), n * channels_);
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t c = 0; c < channels_; ++c) out[c][done + j] = interleaved_[j * channels_ + c];
      done += n;
    }
  }

  // On a thread of libjack's, which the close would wait for: another thread
  // closes the dead client once its server has gone (at the latest after 10 s).
  static void on_shutdown(void* user) {
    auto* self = static_cast<JackStream*>(user);
    self->client_->dead.store(true);
    if (self->error_) self->error_("the JACK server shut the client down");
    static_cast<void>(dead_client_thread().post(
        [client = self->client_] {
          for (int i = 0; i < 1000 && !client->server_gone(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          // libjack's own threads finish with the shutdown first.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          client->close();
        },
        std::chrono::seconds(60)));
  }

  static DeviceThread& dead_client_thread() {
    static auto* thread = new DeviceThread("jack-closes");
    return *thread;
  }

  std::shared_ptr<Client> client_;
  DataCallback data_;
  ErrorCallback error_;
  std::size_t channels_;
  std::vector<float> interleaved_;
  std::vector<jack_port_t*> ports_;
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

std::recursive_mutex& jack_client_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::unique_ptr<OutputDevice> jack_output_device() {
  std::shared_ptr<Client> client = open_client();
  if (client == nullptr) return nullptr;
  return std::make_unique<JackDevice>(std::move(client));
}

}  // namespace app_lib::audio
