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
// down, or while a thread of libjack's that reported the shutdown still runs:
// the close stops that thread where it is, and libjack's lock it may hold
// stays taken.
// A client's shutdown callback therefore calls `shut_down`, which marks the
// client dead and lets a thread of its own close it as soon as it may be
// closed. An open of a new client closes every dead one first, and waits for
// those that may not be closed yet.
//
// Nor may a client open while one of the process's clients has been shut
// down and is still open: libjack then closes and frees every open client
// itself, inside the open, and the handles held here point at freed memory.
// libjack does so whenever it takes the server for ended: from any client's
// shutdown (also of a client whose server runs on, and of the half-made client
// of an open that the server refused, as a server whose cycle a stalled client
// holds back does after 5 s) until a client opens with no client of the
// process open, and meanwhile it refuses every request itself. So an open
// beside open clients first asks the server something through one of them;
// when libjack refuses that, every client open here is closed first, as a
// shutdown would (each owner's notice runs). And no client opens while the
// server's cycle is held back: the server would refuse it.
// The server tells its clients one after the other, each on a thread of its
// own, so a client whose server has gone counts as dying even before its
// shutdown arrives, and an open waits for it as for a dead one. Every client
// opened here has a shutdown callback from the start, and an owner asks to
// hear of the shutdown through `set_shutdown_notice`, never with a callback of
// its own. What is left is the moment between libjack hearing of the end and
// the callback it then calls.
//
// libjack may report a client's shutdown more than once (its notification
// thread and its process thread each may), and late: after the owner of a
// dead client has let go of it. So nothing a callback of libjack's is handed
// belongs to the owner: the shutdown callback gets the Client itself, and a
// process or notification callback gets state the owner put in
// `callback_state`, which lives as long as the Client (until it is closed).

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace app_lib::audio::jack {

// The server's socket, by which a server that started again is told from the one a client joined.
struct SocketId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const SocketId&) const = default;
};

// An open client; closed at the latest when the last owner lets go of it.
struct Client : std::enable_shared_from_this<Client> {
  std::mutex mutex;
  jack_client_t* handle = nullptr;  // null once closed
  bool active = false;              // set once jack_activate succeeded
  std::atomic<bool> dead{false};    // the server shut it down
  // Set before `dead`: when, and by which of libjack's threads (its
  // notification thread and its process thread may each report it).
  mutable std::mutex report_mutex;
  std::chrono::steady_clock::time_point died;
  std::vector<pid_t> shutdown_threads;
  std::function<void()> shutdown_notice;  // under report_mutex
  std::string socket_path;
  std::optional<SocketId> server;  // the server's socket when the client opened
  // What the owner's callbacks work on; it goes with the Client, after the close.
  std::shared_ptr<void> callback_state;

  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { close_now(); }

  // Whether it has not been closed yet.
  bool is_open();
  // Whether the server that shut this client down has gone (or another of its name runs).
  bool server_gone() const;
  // Whether it is dead, or its server is known to have gone (its shutdown is on its way).
  bool dying() const;
  // Whether a dead client may be closed: its server has gone and the threads
  // that shut it down have ended, or it died 10 s ago (a server that dropped
  // one client and runs on).
  bool may_close() const;
  // Called once, on libjack's thread, when the server shuts the client down
  // (after it is marked dead); replaces an earlier notice, none with an empty one.
  void set_shutdown_notice(std::function<void()> notice);
  // The notice, taken: it runs at most once.
  std::function<void()> take_shutdown_notice();
  // Deactivates (unless dead) and closes the client, once; under
  // jack_client_mutex(). A dead client closes only once it may.
  void close();
  // The same, also for a dead client that may not be closed yet.
  void close_now();
};

// Whether a server of the name JACK_DEFAULT_SERVER gives takes connections
// (its socket is there and listens); asks nothing of libjack and never waits.
bool server_takes_connections();

// A new client of the server that JACK_DEFAULT_SERVER names (never started by
// this call), or null when none answers (libjack is not asked when no server
// takes connections, or while its cycle is held back). Dead clients are
// closed first; when one may not be closed within a second, or a client whose
// server has gone is not told of it within that second, no client opens (null).
std::shared_ptr<Client> open_client();

// Closes every dead client, waiting at most `wait` for those that may not be
// closed yet and for those whose server has gone (their shutdown is on its
// way); answers whether none of either is left open. Under jack_client_mutex().
bool close_dead_clients(std::chrono::milliseconds wait);

// For a client's JACK shutdown callback (libjack's thread): marks `client`
// dead; once it may be closed, another thread closes it with every other dead
// client.
void shut_down(const std::shared_ptr<Client>& client);

}  // namespace app_lib::audio::jack
