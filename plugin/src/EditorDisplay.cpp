// JUCE's X11 declarations, for the handlers of JUCE's connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "EditorDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace tessiro_plugin {

namespace {

#if TSR_PLUGIN_DISPLAY_GATE
std::atomic<bool> editorAsked{false};

::Display* noDisplay(const char*) { return nullptr; }
#endif

// The errors of JUCE's connection. Xlib's error handlers are one for the
// whole process, and the host's (Xlib's default, or a toolkit's) end the
// program. Our connection's errors (a window that went while JUCE or the
// embedding still spoke of it: a helper that died, a focus change seen
// after the window it names was destroyed) must never reach them. The last
// cannot be ordered away from here: JUCE asks the server for the focus
// window and then walks up its parents, and another client (the host, its
// window manager) may destroy one of them between those requests. Neither
// may the loss of the server: the host may have no connection to it at all.
// Once installed these handlers swallow what concerns JUCE's connection and
// hand every other connection's to the handler that stood before them.
class PluginDisplayErrors {
 public:
  static void install() {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr) return;
    auto* x = juce::X11Symbols::getInstance();
    if (!installed) {
      installed = true;
      previous = x->xSetErrorHandler(&filter);
      previousLoss = x->xSetIOErrorHandler(&lossFilter);
    }
    if (display == exitGuarded) return;
    exitGuarded = display;
    // libX11 1.7 and later: what follows the loss of this connection, in
    // place of ending the program.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return;
    using SetExitHandler = void (*)(::Display*, void (*)(::Display*, void*), void*);
    if (auto set = reinterpret_cast<SetExitHandler>(dlsym(library, "XSetIOErrorExitHandler")))
      set(display, &connectionLost, nullptr);
    dlclose(library);
  }

 private:
  static bool ours(::Display* display) {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr && display != nullptr && display == system->getDisplay();
  }

  static int filter(::Display* display, XErrorEvent* event) {
    if (ours(display)) return 0;
    return previous != nullptr ? previous(display, event) : 0;
  }

  static int lossFilter(::Display* display) {
    if (ours(display)) return 0;
    return previousLoss != nullptr ? previousLoss(display) : 0;
  }

  // The server of JUCE's connection has gone: the process lives on, and
  // JUCE stops waiting on the dead connection (which would read as ready
  // for ever). Its windows stay dead; the page's helper ends by itself.
  static void connectionLost(::Display* display, void*) {
    const int fd = juce::X11Symbols::getInstance()->xConnectionNumber(display);
    juce::MessageManager::callAsync([fd] { juce::LinuxEventLoop::unregisterFdCallback(fd); });
  }

  // At the end of the process the host's handlers are put back, so that
  // the host never calls into code that is going away.
  struct Restorer {
    ~Restorer() {
      if (!installed) return;
      void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
      if (library == nullptr) return;  // no X connection is left to report errors
      using SetHandler = XErrorHandler (*)(XErrorHandler);
      if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "XSetErrorHandler"))) {
        const auto current = set(previous);
        if (current != &filter) set(current);
      }
      using SetLossHandler = XIOErrorHandler (*)(XIOErrorHandler);
      if (auto set = reinterpret_cast<SetLossHandler>(dlsym(library, "XSetIOErrorHandler"))) {
        const auto current = set(previousLoss);
        if (current != &lossFilter) set(current);
      }
      dlclose(library);
    }
  };

  static inline bool installed = false;
  static inline ::Display* exitGuarded = nullptr;
  static inline XErrorHandler previous = nullptr;
  static inline XIOErrorHandler previousLoss = nullptr;
  static inline Restorer restorer;
};

}  // namespace

void openEditorDisplay() {
#if TSR_PLUGIN_DISPLAY_GATE
  if (!editorAsked.exchange(true)) {
    // The window system made at load has no display; the next one opens it,
    // and the desktop's screens are read again from it.
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system != nullptr && system->getDisplay() == nullptr) juce::XWindowSystem::deleteInstance();
    juce::XWindowSystem::getInstance();
    // The desktop hands out its screens as const; they are its own object.
    const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
  }
#endif
}

void guardEditorDisplay() { PluginDisplayErrors::install(); }

}  // namespace tessiro_plugin

#if TSR_PLUGIN_DISPLAY_GATE
// The bundles are linked with every dlsym call of their own code (JUCE's
// among it) routed here. JUCE looks up each X call by name when it makes its
// window system; until the editor is asked for, the display open it finds
// opens no display.
extern "C" void* __real_dlsym(void* handle, const char* name);
extern "C" void* __wrap_dlsym(void* handle, const char* name) {
  if (!tessiro_plugin::editorAsked.load() && name != nullptr && std::strcmp(name, "XOpenDisplay") == 0)
    return reinterpret_cast<void*>(&tessiro_plugin::noDisplay);
  return __real_dlsym(handle, name);
}
#endif
