#pragma once
// The program's own JACK clients ("Tessiro"), straight on libjack: the audio
// output and the JACK MIDI input.
//
// libjack keeps one connection to a server per process, made by the first
// client and dropped with the last, and it reads the server's shared memory
// while a client closes. So a client must be closed exactly once, and a client
// that its server shut down must be closed soon, off libjack's thread: a dead
// client still open when a server of the same name starts again closes into
// the new server's memory and crashes, and a client opened meanwhile joins the
// dead server's state (it opens, registers its ports on the new server and is
// never called back). Nor may it be closed while its server is still shutting
// down, or while libjack's thread that shut it down still runs: the close
// stops that thread where it is, and libjack's lock it may hold stays taken.
// A client's shutdown callback therefore calls `shut_down`, which marks the
// client dead and lets a thread of its own close it as soon as it may be
// closed. An open of a new client closes every dead one first, and waits for
// those that may not be closed yet.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

namespace app_lib::audio::jack {

// The server's socket, by which a server that started again is told from the one a client joined.
struct SocketId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const SocketId&) const = default;
};

// An open client; closed at the latest when the last owner lets go of it.
struct Client {
  std::mutex mutex;
  jack_client_t* handle = nullptr;  // null once closed
  bool active = false;              // set once jack_activate succeeded
  std::atomic<bool> dead{false};    // the server shut it down
  // Set before `dead`: when and by which of libjack's threads.
  std::chrono::steady_clock::time_point died;
  pid_t shutdown_thread = 0;
  std::string socket_path;
  std::optional<SocketId> server;  // the server's socket when the client opened

  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { close_now(); }

  // Whether the server that shut this client down has gone.
  bool server_gone() const;
  // Whether a dead client may be closed: its server has gone and the thread
  // that shut it down has ended, or it died 10 s ago (a server that dropped
  // one client and runs on).
  bool may_close() const;
  // Deactivates (unless dead) and closes the client, once; under
  // jack_client_mutex(). A dead client closes only once it may.
  void close();
  // The same, also for a dead client that may not be closed yet.
  void close_now();
};

// A new client of the server that JACK_DEFAULT_SERVER names (never started by
// this call), or null when none answers. Dead clients are closed first; when
// one may not be closed within a second, no client opens (null).
std::shared_ptr<Client> open_client();

// Closes every dead client, waiting at most `wait` for those that may not be
// closed yet; answers whether none is left open. Under jack_client_mutex().
bool close_dead_clients(std::chrono::milliseconds wait);

// For a client's JACK shutdown callback (libjack's thread): marks `client`
// dead; once it may be closed, another thread closes it with every other dead
// client.
void shut_down(const std::shared_ptr<Client>& client);

}  // namespace app_lib::audio::jack
