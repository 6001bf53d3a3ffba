#pragma once
// What the desktop integration needs of the window system: the menu bar,
// windows of the application, the file-system scope of the page, the opener
// and drags. The shell registers its implementation in managed state before
// the setup hook runs; tests register fakes. Every call runs on the main
// thread. The defaults answer that there is no window system.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/opener.hpp"
#include "tessiro/result.hpp"

namespace app_lib::menu {
class Item;
}

namespace app_lib::desktop {

inline constexpr std::string_view kNoWindowSystem = "no window system";

enum class WindowEvent { CloseRequested, Destroyed };

// A web-view window that stays above its parent and never takes the focus.
struct ChildWindowSetup {
  std::string label;
  std::string title;
  std::string page;  // below the app scheme's root
  std::string parent;
  double width = 0;  // inner size, logical units
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  std::optional<std::pair<double, double>> position;  // top-left of the frame
  std::function<void(WindowEvent)> on_event;           // main thread
};

// Outer position and inner size in physical pixels, and the scale factor.
struct WindowGeometry {
  double scale = 1;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Where a file drag starts: the web view under the pointer (while the mouse
// button is held), or the window that asked for the drag.
enum class DragFrom { ViewUnderPointer, CallingWindow };

class Platform {
 public:
  virtual ~Platform() = default;

  // Sets the bar as the application's menu.
  virtual tsr::Status set_menu(const std::shared_ptr<menu::Item>& bar) {
    static_cast<void>(bar);
    return tsr::error(std::string(kNoWindowSystem));
  }

  virtual bool has_window(std::string_view label) {
    static_cast<void>(label);
    return false;
  }
  virtual tsr::Status show_window(std::string_view label) { return no_window(label); }
  // As if the user had clicked the window's close button.
  virtual tsr::Status request_close(std::string_view label) { return no_window(label); }
  virtual tsr::Status open_child_window(const ChildWindowSetup& window) { return no_window(window.label); }
  virtual std::optional<WindowGeometry> geometry(std::string_view label) {
    static_cast<void>(label);
    return std::nullopt;
  }
  virtual tsr::Status set_title(std::string_view label, const std::string& title) {
    static_cast<void>(title);
    return no_window(label);
  }
  // The unsaved-changes mark and the represented file ("" for none).
  virtual tsr::Status set_document(std::string_view label, bool edited, const std::string& path) {
    static_cast<void>(edited);
    static_cast<void>(path);
    return no_window(label);
  }

  // The application's configuration folder, when it can be resolved.
  virtual std::optional<std::string> config_dir() { return std::nullopt; }

  // The page's permissions: a run-time capability granting a catalogue
  // permission to one window, the folders the user grants, and the scope
  // test of a path the page wants opened.
  virtual tsr::Status add_capability(const std::string& identifier, const std::string& window,
                                     const std::string& permission) {
    static_cast<void>(identifier);
    static_cast<void>(window);
    static_cast<void>(permission);
    return tsr::error(std::string(kNoWindowSystem));
  }
  // The user handed a path to the page: a native dialog answered with it, or
  // the desktop asked the program to open it. A file is granted at once; a
  // folder (`folder`) is offered, for allow_folder to grant when asked.
  virtual void hand_over(const std::string& path, bool folder) {
    static_cast<void>(path);
    static_cast<void>(folder);
  }
  // Whether a folder was offered this run.
  virtual bool folder_offered(const std::string& canonical_path) {
    static_cast<void>(canonical_path);
    return false;
  }
  virtual tsr::Status allow_folder(const std::string& canonical_path, bool recursive) {
    static_cast<void>(canonical_path);
    static_cast<void>(recursive);
    return tsr::error(std::string(kNoWindowSystem));
  }
  // Whether the path lies inside the page's file-system scope.
  virtual bool in_scope(const std::string& path) {
    static_cast<void>(path);
    return false;
  }
  // The opener's rule: inside the scope, a regular file of a kind the page
  // may open.
  virtual bool open_path_allowed(const std::string& path) {
    static_cast<void>(path);
    return false;
  }
  // The program that opens files with the system's default application (the
  // test opener where a test run named one).
  virtual std::string opener_program() { return std::string(kDesktopOpener); }

  // Starts a copy drag of the file; answers once the drag has begun.
  virtual tsr::Status drag_file(std::string_view calling_window, const std::string& path, DragFrom from) {
    static_cast<void>(calling_window);
    static_cast<void>(path);
    static_cast<void>(from);
    return tsr::error(std::string(kNoWindowSystem));
  }

 private:
  static tsr::Status no_window(std::string_view label) {
    return tsr::error("no window labelled " + std::string(label));
  }
};

// The managed state holding the platform.
struct DesktopPlatform {
  std::shared_ptr<Platform> platform;
};

}  // namespace app_lib::desktop
