#pragma once
// A bare X server (Xvfb without a window manager) lacks the window manager's
// atoms, which JUCE looks up without creating them and then uses as zero. A
// test that opens windows makes them first, from a connection it keeps open
// (the server forgets its atoms when its last client leaves). Include after
// the test's other headers: X11's macros clash with them.

#include <X11/Xlib.h>

namespace plugin_test {

inline bool makeWindowManagerAtoms() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  for (const char* name : {"WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE", "WM_TAKE_FOCUS",
                           "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_PING",
                           "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA"})
    XInternAtom(display, name, False);
  XFlush(display);
  return true;
}

}  // namespace plugin_test
