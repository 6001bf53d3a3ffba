// JUCE's X11 declarations, for the X calls on the view's window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "PageView.h"

#include "EditorDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

extern char** environ;

namespace tessiro_plugin {

namespace {

// The descriptor number under which the helper finds its end of the socket; start() puts it there
// and names it in the --channel argument, so both follow this one constant.
constexpr int kChildChannel = 3;
// A helper that takes no messages for this long has hung; it is ended.
constexpr size_t kMaxBacklog = 64u * 1024u * 1024u;

// Builds one JSON message from name and value pairs. The returned var takes the new object over by
// reference count, so nobody deletes it by hand.
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> properties) {
  auto* o = new juce::DynamicObject();
  for (const auto& [name, value] : properties) o->setProperty(name, value);
  return juce::var(o);
}

// Retires the embedded window: it leaves the view at once, and is destroyed
// by a message of its own, queued behind the messages JUCE posted for it
// (which hold a plain pointer to it: its answer to each resize the X server
// reports). A delay would not do: a busy host runs its messages late, and a
// timer that came due meanwhile runs before the messages queued ahead of
// it. Once its window is let go (below) JUCE posts no more messages for it.
// A message that never runs (the host shuts JUCE down first) leaves it
// undestroyed, as nothing may then touch JUCE's window system. The helper's
// window is let go at once: once the helper has gone, the X server may give
// its window's number to the next helper's window, which the retired
// component must then never touch (it would take it out of its editor and
// end that helper).
void retire(std::unique_ptr<juce::XEmbedComponent>& embedded) {
  if (embedded == nullptr) return;
  embedded->removeClient();
  embedded->setVisible(false);
  if (auto* parent = embedded->getParentComponent()) parent->removeChildComponent(embedded.get());
  // release() leaves the caller's pointer null, so the checks of "embedded" elsewhere see at once
  // that no window is held, though the component itself lives until the message runs.
  juce::MessageManager::callAsync([retired = embedded.release()] { delete retired; });
}

}  // namespace

// No helper is started here: the timer starts one once the view can really be seen. The same 10 ms
// timer then carries the traffic in both directions, on the message thread.
PageView::PageView(const juce::File& helper, Handlers h) : handlers(std::move(h)), helperFile(helper) {
  setOpaque(true);
  status = "Starting the Tessiro panel...";
  startTimer(10);
}

PageView::~PageView() {
  stopTimer();
  endHelper();
}

#if TSR_PLUGIN_FAULT_SWITCH
void PageView::failAnXRequestForTesting() {
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  if (system == nullptr || system->getDisplay() == nullptr) return;
  auto* x = juce::X11Symbols::getInstance();
  juce::XWindowSystemUtilities::ScopedXLock lock;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  // A window number no client has.
  if (x->xQueryTree(system->getDisplay(), 0x7ffffffe, &root, &parent, &children, &count) != 0 && children != nullptr)
    x->xFree(children);
  // Waits until the X server has dealt with the requests sent so far, so an error they raise has
  // arrived before this returns and not during some later X call.
  x->xSync(system->getDisplay(), False);
}
#endif

// Tells whether data of this size can be sent without tripping the backlog limit. 10 bytes give 4
// groups of 4 characters, 16 + 4096 = 4112. The largest size that passes is 50328576 bytes, which
// comes to exactly 64 MiB; one byte more needs another group and fails.
bool PageView::fitsOneMessage(size_t bytes) {
  // Base64 of the bytes, and room for the message around them.
  return (bytes + 2) / 3 * 4 + 4096 <= kMaxBacklog;
}

void PageView::startHelper() {
  if (started) return;
  // Set before the attempt, so a start that is refused or fails is not tried again on the next
  // tick; the reason stays on show instead.
  started = true;
  guardEditorDisplay();
  try {
    if (handlers.refusal) {
      const juce::String why = handlers.refusal();
      if (why.isNotEmpty()) return helperGone(why);
    }
    start(helperFile);
  } catch (...) {
    helperGone("The Tessiro panel could not be started.");
  }
}

void PageView::start(const juce::File& helper) {
  if (!helper.existsAsFile()) return helperGone("The Tessiro panel is missing from this installation.");
  int fds[2];
  // fds[0] stays here and fds[1] goes to the helper. Close-on-exec keeps both out of other
  // programs the host may start; a stray copy of our end would keep the channel open after
  // endHelper() closes it.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return helperGone("The Tessiro panel could not be started.");
  int childEnd = fds[1];
  if (childEnd == kChildChannel) {  // dup2 onto itself would keep close-on-exec
    // Asking for a number from 10 up makes sure the copy is not descriptor 3 again, so the dup2
    // below really copies and the result survives the exec.
    childEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childEnd, kChildChannel);
  // Closes what lies above the channel, so the helper does not inherit descriptors the host opened
  // without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildChannel + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A spawned process inherits the calling thread's blocked signals, and ignored signals stay
  // ignored across exec. The helper gets an empty mask and default handling, whatever the host has
  // set up.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string path = helper.getFullPathName().toStdString();
  const std::string channelArgument = "--channel=" + std::to_string(kChildChannel);
  const std::string parentArgument = "--parent=" + std::to_string(getpid());
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(channelArgument.c_str()),
                          const_cast<char*>(parentArgument.c_str()), nullptr};
  // The helper's GTK must use X11, whatever the host's session is.
  std::vector<std::string> variables;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "GDK_BACKEND=", 12) != 0) variables.emplace_back(*e);
  variables.emplace_back("GDK_BACKEND=x11");
  // The pointers are taken only after the last variable is added: a growing vector moves its
  // strings, and pointers taken earlier would dangle.
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The helper's end is closed here next, whether the spawn worked or not. While this process held
  // a copy of it, recv would not report the end of the stream when the helper dies.
  posix_spawnattr_destroy(&attributes);
  ::close(childEnd);
  // posix_spawn returns its error number, and on failure the pid it leaves is not defined; it is
  // reset so that endHelper() does not wait for or kill a process that is not ours.
  if (spawned != 0) {
    pid = -1;
    ::close(fds[0]);
    return helperGone("The Tessiro panel could not be started.");
  }
  channel = fds[0];
  fcntl(channel, F_SETFL, fcntl(channel, F_GETFL) | O_NONBLOCK);
}

// Ends the helper in order: its window is let go, its channel closed, then up to 20 waits of 10
// ms, about 200 ms in all, before it is killed. It may block that long on the message thread. With
// no helper running it does nothing, so it can be called repeatedly.
void PageView::endHelper() {
  retire(embedded);
  if (channel >= 0) ::close(channel);  // the helper ends when its channel closes
  channel = -1;
  if (pid <= 0) return;
  for (int waited = 0; waited < 20; ++waited) {
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    // ECHILD means the process is no longer ours to wait for, as when the host has collected it;
    // its number may belong to another process by now, so it must not be killed.
    if (done == pid || (done < 0 && errno == ECHILD)) {
      pid = -1;
      return;
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait ends soon; only an interrupted wait is repeated.
  // Collecting the process leaves no zombie in the host.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

// The common end of failures: closes everything, shows the reason and answers the waiting prints
// with false. "started" stays true, so the timer launches no new helper. Callers must expect the
// channel to be gone afterwards.
void PageView::helperGone(const juce::String& why) {
  endHelper();
  status = why;
  // The callbacks are moved out first, so one that calls back into this view does not change the
  // map being walked.
  auto pending = std::move(prints);
  prints.clear();
  for (auto& [id, done] : pending)
    if (done) done(false);
  repaint();
}

void PageView::timerCallback() {
  try {
    if (getPeer() != nullptr) guardEditorDisplay();
    if (!started && viewable()) startHelper();
    if (channel < 0) return;
    // Every 25th tick, about four times a second, is enough here, as the check asks the X server
    // about the window.
    if (++ticks % 25 == 0) unloadWhileHidden();
    sendSpaceForwarding();
    readAvailable();
    // Reading may have ended the helper, so the channel is looked at again before what is left
    // over from earlier sends goes out.
    if (channel >= 0) flush();
    if (pid > 0 && channel >= 0) {
      const pid_t done = waitpid(pid, nullptr, WNOHANG);
      if (done == pid) {
        // The process is already collected; with the pid cleared, endHelper() does not wait for or
        // kill a number the system may have given away.
        pid = -1;
        helperGone("The Tessiro panel has stopped. Close this window and open it again.");
      }
    }
  } catch (...) {
    // No exception may pass from here into the host's message loop; whatever was thrown ends the
    // helper.
    helperGone("The Tessiro panel has stopped. Close this window and open it again.");
  }
}

// JUCE's isShowing() knows only its own components. The X server's map state also turns unviewable
// when a window further up, such as the host's, is unmapped. Without a JUCE display to ask,
// isShowing() decides alone.
bool PageView::viewable() const {
  auto* peer = getPeer();
  if (!isShowing() || peer == nullptr) return false;
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  if (system == nullptr || system->getDisplay() == nullptr) return true;
  XWindowAttributes attributes{};
  juce::XWindowSystemUtilities::ScopedXLock lock;
  if (juce::X11Symbols::getInstance()->xGetWindowAttributes(
          system->getDisplay(), reinterpret_cast<::Window>(peer->getNativeHandle()), &attributes) == 0)
    return false;
  return attributes.map_state == IsViewable;
}

// Hidden for a second: the page writes what it holds into the host's state
// (it does so when it goes away) and answers "unloaded"; then the helper ends.
void PageView::unloadWhileHidden() {
  // Nothing to do before the window is embedded or once an unload is under way; a print still
  // waiting for its answer holds the unload back.
  if (embedded == nullptr || unloading || !prints.empty()) return;
  if (viewable()) {
    hiddenSince = 0;
    return;
  }
  const juce::uint32 now = juce::Time::getMillisecondCounter();
  // Zero stands for "not hidden". The first check that finds the view hidden only notes the time,
  // so with checks about 250 ms apart the unload goes out some 1 to 1.25 seconds after hiding.
  if (hiddenSince == 0) hiddenSince = now;
  if (now - hiddenSince < 1000) return;
  unloading = true;
  send(object({{"type", "unload"}}));
}

// Asks for the unload and blocks until it is answered, the channel is gone or the limit has
// passed. Calls the page makes meanwhile are handled in this loop too. After a timeout the helper
// still runs; a limit of zero or less sends the request without waiting.
void PageView::unloadNow(int limitMs) {
  if (channel < 0) return;
  if (!unloading) {
    unloading = true;
    send(object({{"type", "unload"}}));
  }
  const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(0, limitMs));
  while (channel >= 0 && unloading) {
    // The signed difference holds when the millisecond counter wraps: with end at 5 and the clock
    // at 4294967291, 10 ms are left.
    const auto left = static_cast<juce::int32>(end - juce::Time::getMillisecondCounter());
    if (left <= 0) break;
    // POLLOUT is asked for only while something waits to be sent; a socket with room is writable
    // at once, and the loop would spin.
    pollfd wait{channel, static_cast<short>(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&wait, 1, std::min<int>(left, 50)) < 0 && errno != EINTR) break;
    readAvailable();
    if (channel >= 0) flush();
  }
}

// Cuts the stream into messages, one per line. A read ending in the middle of a line leaves the
// rest in "incoming" for the next read. Returns when nothing more is there or the helper is gone.
void PageView::readAvailable() {
  char buffer[65536];
  for (;;) {
    const ssize_t got = recv(channel, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      incoming.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = incoming.find('\n')) != std::string::npos) {
        const std::string line = incoming.substr(0, end);
        incoming.erase(0, end + 1);
        handleLine(line);
        // Handling a line can end the helper, and recv must not then be called on the closed
        // channel.
        if (channel < 0) return;
      }
      // Whole lines are already taken out, so this measures a single unfinished one.
      if (incoming.size() > kMaxBacklog) return helperGone("The Tessiro panel sent too much data and was stopped.");
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0 && errno == EINTR) continue;
    // Reached on a real error and also when recv gives 0, which means the helper has closed its
    // end.
    return helperGone("The Tessiro panel has stopped. Close this window and open it again.");
  }
}

// Acts on one message from the helper. Text that does not parse gives an empty type, which matches
// no branch and is ignored, as is an unknown type.
void PageView::handleLine(const std::string& line) {
  const juce::var message = juce::JSON::parse(juce::String::fromUTF8(line.data(), static_cast<int>(line.size())));
  const juce::String type = message["type"].toString();
  if (type == "ready") {
    const auto window = static_cast<unsigned long>(static_cast<juce::int64>(message["window"]));
    // Zero is no window, and a second "ready" must not replace a window already embedded.
    if (window == 0 || embedded != nullptr) return;
    guardEditorDisplay();
    // The helper's window may take the keyboard focus but not resize this component: the size
    // comes from resized().
    embedded = std::make_unique<juce::XEmbedComponent>(window, true, false);
    addAndMakeVisible(*embedded);
    status.clear();
    resized();
    repaint();
    // A zoom set before the helper was ready was only stored; this sends it.
    setZoom(zoom);
  } else if (type == "call") {
    const juce::var id = message["id"];
    juce::Array<juce::var> args;
    if (const auto* list = message["args"].getArray()) args = *list;
    // The answer may come after the view has been deleted; the safe pointer is then null and the
    // reply is dropped.
    juce::Component::SafePointer<PageView> self(this);
    Reply reply = [self, id](const juce::var& value) {
      if (self != nullptr) self->send(object({{"type", "reply"}, {"id", id}, {"value", value}}));
    };
    if (handlers.call) handlers.call(message["name"].toString(), args, std::move(reply));
  } else if (type == "resource") {
    const auto found = handlers.resource ? handlers.resource(message["path"].toString()) : std::nullopt;
    if (found)
      send(object({{"type", "resource"}, {"id", message["id"]}, {"status", 200}, {"mime", found->mimeType},
                   {"data", juce::Base64::toBase64(found->data.getData(), found->data.getSize())}}));
    else
      send(object({{"type", "resource"}, {"id", message["id"]}, {"status", 404}}));
  } else if (type == "hostKey") {
    // The flag is read again on arrival, as it may have been turned off while the message was on
    // its way.
    if (spaceForwarding != nullptr && spaceForwarding->load()) handSpaceToHost(static_cast<bool>(message["press"]));
  } else if (type == "unloaded") {
    if (!unloading) return;
    endHelper();
    // Lets the timer start a fresh helper as soon as the view can be seen again.
    started = false;
    unloading = false;
    hiddenSince = 0;
    repaint();
  } else if (type == "choose") {
    const juce::var id = message["id"];
    juce::Component::SafePointer<PageView> self(this);
    auto answer = [self, id](const juce::StringArray& files) {
      if (self == nullptr) return;
      juce::Array<juce::var> list;
      for (const auto& f : files) list.add(f);
      self->send(object({{"type", "chosen"}, {"id", id}, {"files", list}}));
    };
    if (handlers.choose)
      handlers.choose(message["patterns"].toString(), static_cast<bool>(message["multiple"]), std::move(answer));
    else
      answer({});
  } else if (type == "printed") {
    const int id = static_cast<int>(message["id"]);
    const auto it = prints.find(id);
    if (it == prints.end()) return;
    // Taken out of the map before it is called, so the callback runs once and may itself start
    // another print.
    auto done = std::move(it->second);
    prints.erase(it);
    if (done) done(static_cast<bool>(message["ok"]));
  }
}

void PageView::send(const juce::var& message) {
  if (channel < 0) return;
  // The one-line form matters: the newline added below is what separates messages. Line breaks
  // inside strings are escaped by JSON.
  outgoing += juce::JSON::toString(message, true).toStdString();
  outgoing += '\n';
  // Checked with the new message included, so a single message above the limit ends the helper
  // too; fitsOneMessage() is the test for large data. Since this can end the helper, callers must
  // look at the channel again.
  if (outgoing.size() > kMaxBacklog) return helperGone("The Tessiro panel stopped answering and was stopped.");
  flush();
}

void PageView::flush() {
  while (!outgoing.empty() && channel >= 0) {
    // Without MSG_NOSIGNAL, writing to a helper that has died would raise SIGPIPE, which by
    // default ends the whole host. The socket may take only part; the rest stays queued.
    const ssize_t sent = ::send(channel, outgoing.data(), outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      outgoing.erase(0, static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (sent < 0 && errno == EINTR) continue;
    return helperGone("The Tessiro panel has stopped. Close this window and open it again.");
  }
}

void PageView::emitEvent(const juce::String& name, const juce::var& payload) {
  // Events for a hidden view or without a channel are dropped, not queued.
  if (!isVisible() || channel < 0) return;
  send(object({{"type", "event"}, {"name", name}, {"payload", payload}}));
}

// False means the value was only stored; it goes out when a helper's window is embedded.
bool PageView::setZoom(double value) {
  zoom = value;
  if (embedded == nullptr || channel < 0) return false;
  send(object({{"type", "zoom"}, {"value", zoom}}));
  return true;
}

bool PageView::watchBareSpace(const std::atomic<bool>* on) {
  if (getPeer() == nullptr) return false;
  // Only the pointer is kept and the timer reads through it on each tick with an open channel, so
  // the flag must outlive that use. Null ends the watching.
  spaceForwarding = on;
  spaceForwardingSent = false;
  sendSpaceForwarding();
  return true;
}

void PageView::sendSpaceForwarding() {
  if (spaceForwarding == nullptr || channel < 0) return;
  const bool on = spaceForwarding->load();
  // After the first send, only a change is sent, though this runs on every tick with a channel.
  if (spaceForwardingSent && on == lastSpaceForwarding) return;
  spaceForwardingSent = true;
  lastSpaceForwarding = on;
  send(object({{"type", "spaceForwarding"}, {"on", on}}));
}

// The host's own window: the top-level client window (the one a window
// manager names with WM_STATE) that holds this view's window.
namespace {

::Window hostClientWindow(::Display* display, ::Window from) {
  auto* x = juce::X11Symbols::getInstance();
  ::Window top = from;
  // Climbs from parent to parent to the window just below the root. If a query fails, the starting
  // window stands as the top.
  for (::Window current = from;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x->xQueryTree(display, current, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) x->xFree(children);
    if (parent == 0 || parent == root) {
      top = current;
      break;
    }
    current = parent;
  }
  // True asks only for an existing atom: if no client has ever made WM_STATE, no window can carry
  // it, and the top window is the answer.
  const ::Atom state = x->xInternAtom(display, "WM_STATE", True);
  if (state == None) return top;
  // Breadth first below the top window, which may be a window manager's frame.
  std::vector<::Window> queue{top};
  // At most 256 windows are looked at, as each costs round trips to the X server. The loop goes by
  // index because the queue grows, and may move, inside it.
  for (size_t i = 0; i < queue.size() && i < 256; ++i) {
    ::Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A length of 0 fetches no contents: the type alone tells whether the property is there. Xlib
    // may still return a buffer, which has to be freed.
    if (x->xGetWindowProperty(display, queue[i], state, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                              &data) == Success &&
        data != nullptr)
      x->xFree(data);
    if (type != None) return queue[i];
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x->xQueryTree(display, queue[i], &root, &parent, &children, &count) != 0 && children != nullptr) {
      for (unsigned int c = 0; c < count; ++c) queue.push_back(children[c]);
      x->xFree(children);
    }
  }
  return top;
}

}  // namespace

void PageView::handSpaceToHost(bool press) {
  auto* peer = getPeer();
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
  if (peer == nullptr || display == nullptr) return;
  auto* x = juce::X11Symbols::getInstance();
  juce::XWindowSystemUtilities::ScopedXLock lock;
  const auto ours = reinterpret_cast<::Window>(peer->getNativeHandle());
  const ::Window host = hostClientWindow(display, ours);
  // If the view's own window is the client window, there is no host window above it to receive the
  // key.
  if (host == 0 || host == ours) return;
  XEvent event{};
  // X11's KeyPress and KeyRelease (JUCE's headers leave the names to juce::KeyPress).
  constexpr int kKeyPress = 2, kKeyRelease = 3;
  event.xkey.type = press ? kKeyPress : kKeyRelease;
  event.xkey.display = display;
  event.xkey.window = host;
  event.xkey.root = x->xRootWindow(display, x->xDefaultScreen(display));
  event.xkey.subwindow = None;
  event.xkey.time = CurrentTime;
  event.xkey.same_screen = True;
  event.xkey.state = 0;
  // Key codes differ between keyboards, so the code for the space key is looked up in the current
  // mapping.
  event.xkey.keycode = x->xKeysymToKeycode(display, XK_space);
  x->xSendEvent(display, host, True, press ? KeyPressMask : KeyReleaseMask, &event);
  // Sending an event waits for no answer, so without the flush it could sit in Xlib's buffer until
  // a later request.
  x->xFlush(display);
}

bool PageView::print(const juce::File& pdf, const juce::String& title, std::function<void(bool)> done) {
  if (embedded == nullptr || channel < 0) return false;
  const int id = nextPrint++;
  // Stored before the send: if that fails, helperGone() finds it and answers false, so "done" can
  // run before this returns true.
  prints[id] = std::move(done);
  send(object({{"type", "print"}, {"id", id}, {"file", pdf.getFullPathName()}, {"title", title}}));
  return true;
}

void PageView::paint(juce::Graphics& g) {
  // The view is declared opaque, so it must fill its whole area itself, also when there is no
  // status text to draw.
  g.fillAll(juce::Colour(0xff141420));
  if (status.isEmpty()) return;
  g.setColour(juce::Colour(0xffeeeeee));
  g.setFont(16.0f);
  g.drawFittedText(status, getLocalBounds().reduced(24), juce::Justification::centred, 4);
}

void PageView::resized() {
  // Before the helper is ready there is nothing to size; "ready" calls this once the window is
  // there.
  if (embedded != nullptr) embedded->setBounds(getLocalBounds());
}

}  // namespace tessiro_plugin
