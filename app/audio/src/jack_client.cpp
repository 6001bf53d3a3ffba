#include "app_lib/audio/jack_client.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app_lib/audio/device_thread.hpp"
#include "app_lib/audio/output_backend.hpp"
#include "app_lib/audio/quiet_libraries.hpp"

namespace app_lib::audio {

// Never destroyed, as the client list below: a detached thread (the MIDI
// port watcher) may open a client while the process ends.
std::recursive_mutex& jack_client_mutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

namespace jack {

namespace {

constexpr const char* kClientName = "Tessiro";

// Where the JACK server of this process's clients takes them.
std::string server_socket_path() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  const std::string server = name != nullptr && *name != '\0' ? name : "default";
  return "/dev/shm/jack_" + server + "_" + std::to_string(::getuid()) + "_0";
}

std::optional<SocketId> socket_id(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return SocketId{info.st_dev, info.st_ino};
}

// Never waits: a server too busy to take the connection now (its queue of
// connections full, as while it is stopped) still takes connections.
bool takes_connections(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return false;
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 || errno == EAGAIN;
  ::close(fd);
  return connected;
}

// Every client opened here that may still be open (guarded by jack_client_mutex()).
std::vector<std::weak_ptr<Client>>& clients() {
  static auto* list = new std::vector<std::weak_ptr<Client>>;
  return *list;
}

DeviceThread& dead_client_thread() {
  static auto* thread = new DeviceThread("jack-closes");
  return *thread;
}

bool thread_running(pid_t tid) { return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0; }

// Ends every open client as its server's shutdown would: marked dead, closed,
// and then its owner's notice. Under jack_client_mutex(); the dead and dying
// ones are closed already.
void end_every_client() {
  std::vector<std::function<void()>> notices;
  for (const auto& weak : clients()) {
    const std::shared_ptr<Client> c = weak.lock();
    if (c == nullptr || !c->is_open()) continue;
    {
      std::lock_guard lock(c->report_mutex);
      if (c->shutdown_threads.empty()) c->died = std::chrono::steady_clock::now();
    }
    c->dead.store(true);
    if (std::function<void()> notice = c->take_shutdown_notice()) notices.push_back(std::move(notice));
    c->close_now();
  }
  clients().clear();
  for (const auto& notice : notices) notice();
}

// The shutdown callback of every client opened here (libjack's thread).
void on_client_shutdown(void* user) {
  // A client whose last owner has let go is being closed by it.
  const std::shared_ptr<Client> client = static_cast<Client*>(user)->weak_from_this().lock();
  if (client == nullptr) return;
  shut_down(client);
  if (const std::function<void()> notice = client->take_shutdown_notice()) notice();
}

constexpr std::chrono::seconds kLongestDeath{10};
constexpr std::chrono::milliseconds kOpenWaitsForTheDead{1000};
// How long an open waits for the server's next cycle.
constexpr std::chrono::milliseconds kCycleWait{500};

// The first client open here, if any. Under jack_client_mutex().
std::shared_ptr<Client> an_open_client() {
  for (const auto& weak : clients())
    if (std::shared_ptr<Client> c = weak.lock(); c != nullptr && c->is_open()) return c;
  return nullptr;
}

// Whether the server's cycle, as `c` reads it, stays where it is for half a
// second: a stalled client holds a synchronous server's cycle back (a stopped
// server runs none). The server then refuses a new client after its 5 s wait,
// and clients closed meanwhile stay in its graph and hold it back further.
// Reads the server's memory only.
bool cycle_held_back(Client& c) {
  const auto until = std::chrono::steady_clock::now() + kCycleWait;
  std::optional<jack_nframes_t> first;
  for (;;) {
    {
      std::lock_guard lock(c.mutex);
      if (c.handle == nullptr) return false;
      const jack_nframes_t now = jack_last_frame_time(c.handle);
      if (first && now != *first) return false;
      first = now;
    }
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Whether libjack takes the server for ended (see jack_client.hpp): it then
// refuses every request of `c` without asking the server. Asks the server the
// client's own id otherwise.
bool server_taken_for_ended(Client& c) {
  std::lock_guard lock(c.mutex);
  if (c.handle == nullptr) return false;
  char* uuid = jack_get_uuid_for_client_name(c.handle, jack_get_client_name(c.handle));
  if (uuid == nullptr) return true;
  jack_free(uuid);
  return false;
}

}  // namespace

void Client::set_shutdown_notice(std::function<void()> notice) {
  std::lock_guard lock(report_mutex);
  shutdown_notice = std::move(notice);
}

std::function<void()> Client::take_shutdown_notice() {
  std::lock_guard lock(report_mutex);
  return std::exchange(shutdown_notice, nullptr);
}

bool Client::is_open() {
  std::lock_guard lock(mutex);
  return handle != nullptr;
}

bool Client::server_gone() const {
  const std::optional<SocketId> now = socket_id(socket_path);
  return !now || now != server || !takes_connections(socket_path);
}

bool Client::dying() const {
  // A server whose socket was not found at the open cannot be watched.
  return dead.load() || (server.has_value() && server_gone());
}

bool Client::may_close() const {
  if (!dead.load()) return false;
  std::lock_guard lock(report_mutex);
  if (std::chrono::steady_clock::now() - died >= kLongestDeath) return true;
  return server_gone() && std::none_of(shutdown_threads.begin(), shutdown_threads.end(), thread_running);
}

void Client::close() {
  // shut_down's thread holds a dead client and closes it once it may.
  if (dead.load() && !may_close()) return;
  close_now();
}

void Client::close_now() {
  std::lock_guard order(jack_client_mutex());
  std::lock_guard lock(mutex);
  if (handle == nullptr) return;
  // Deactivating waits for a running process callback; after the close no callback runs.
  if (active && !dead.load()) jack_deactivate(handle);
  jack_client_close(handle);
  handle = nullptr;
}

bool close_dead_clients(std::chrono::milliseconds wait) {
  std::lock_guard lock(jack_client_mutex());
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::vector<std::weak_ptr<Client>> open;
    bool dying_left = false;
    for (const auto& weak : clients()) {
      const std::shared_ptr<Client> c = weak.lock();
      if (c == nullptr || !c->is_open()) continue;
      if (c->may_close()) {
        c->close_now();
        continue;
      }
      dying_left = dying_left || c->dying();
      open.push_back(c);
    }
    clients() = std::move(open);
    if (!dying_left) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool server_takes_connections() {
  // A promiscuous server's socket is named otherwise: libjack finds it.
  if (std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr) return true;
  const std::string path = server_socket_path();
  return socket_id(path).has_value() && takes_connections(path);
}

std::shared_ptr<Client> open_client() {
  quiet_audio_libraries();
  std::lock_guard lock(jack_client_mutex());
  // No server to join: libjack is not asked (the device probes look often).
  if (!server_takes_connections()) {
    close_dead_clients(std::chrono::milliseconds(0));
    return nullptr;
  }
  // A client opened beside a dead or dying one would join the dead server's
  // state, or have libjack free the clients open here.
  if (!close_dead_clients(kOpenWaitsForTheDead)) return nullptr;
  if (const std::shared_ptr<Client> other = an_open_client()) {
    // A server whose cycle is held back is given time (the caller asks again).
    if (cycle_held_back(*other)) return nullptr;
    // Nor may one open beside live clients while libjack takes the server
    // for ended: they are closed here first, their owners told as of a shutdown.
    if (server_taken_for_ended(*other)) end_every_client();
  }
  jack_status_t status{};
  jack_client_t* handle = jack_client_open(kClientName, JackNoStartServer, &status);
  if (handle == nullptr) return nullptr;
  auto client = std::make_shared<Client>();
  client->handle = handle;
  client->socket_path = server_socket_path();
  client->server = socket_id(client->socket_path);
  jack_on_shutdown(handle, &on_client_shutdown, client.get());
  clients().push_back(client);
  return client;
}

void shut_down(const std::shared_ptr<Client>& client) {
  {
    std::lock_guard lock(client->report_mutex);
    if (client->shutdown_threads.empty()) client->died = std::chrono::steady_clock::now();
    // libjack's thread that calls this ends once the callback returns.
    client->shutdown_threads.push_back(::gettid());
  }
  // The first report closes it.
  if (client->dead.exchange(true)) return;
  static_cast<void>(dead_client_thread().post(
      [client] {
        while (!client->may_close()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // All at once: every client of a process keeps libjack on the dead
        // server until the last of them closes, and a server of the same
        // name may start again soon.
        close_dead_clients(std::chrono::milliseconds(0));
      },
      std::chrono::seconds(60)));
}

}  // namespace jack
}  // namespace app_lib::audio
