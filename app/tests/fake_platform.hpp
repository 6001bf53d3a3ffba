/*
 * Stands in for the desktop layer so that menu, window, folder and drag commands can be tested
 * without a display. Tests set the answers beforehand through public fields such as scope,
 * opener_rule and pointer_drag, run a command, then read what was recorded. DesktopApp joins this
 * platform to a FakeApp by placing it in the application's states. Nothing here takes a lock, so
 * results should be read once the command has finished.
 */
#pragma once
// A window system for the desktop integration's tests: windows are names
// with a geometry, and every call is recorded.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform.hpp"
#include "fake_app.hpp"

namespace app_test {

class FakePlatform : public app_lib::desktop::Platform {
 public:
  tsr::Status set_menu(const std::shared_ptr<app_lib::menu::Item>& bar) override {
    menu = bar;
    return tsr::ok_status();
  }
  bool has_window(std::string_view label) override { return windows.count(std::string(label)) != 0; }
  tsr::Status show_window(std::string_view label) override {
    calls.push_back("show " + std::string(label));
    return tsr::ok_status();
  }
  // Plays out a whole close at once: the window hears CloseRequested while it is still listed, is
  // removed, and then hears Destroyed, when has_window already answers false. The call is recorded
  // even if no such window exists.
  tsr::Status request_close(std::string_view label) override {
    calls.push_back("close " + std::string(label));
    const auto it = windows.find(std::string(label));
    if (it == windows.end()) return tsr::error("no window");
    // The handler is copied because erasing the entry destroys the stored one, and it is needed
    // once more after that.
    auto events = it->second.on_event;
    if (events) events(app_lib::desktop::WindowEvent::CloseRequested);
    windows.erase(it);
    if (events) events(app_lib::desktop::WindowEvent::Destroyed);
    return tsr::ok_status();
  }
  // windows holds what is open now, and a second window with the same label replaces the first
  // there. opened keeps every setup in order, including those of windows closed since.
  tsr::Status open_child_window(const app_lib::desktop::ChildWindowSetup& window) override {
    calls.push_back("open " + window.label);
    opened.push_back(window);
    windows[window.label] = window;
    return tsr::ok_status();
  }
  // The label is ignored: every window reports the same geometry, or none until a test sets one.
  std::optional<app_lib::desktop::WindowGeometry> geometry(std::string_view) override { return window_geometry; }
  tsr::Status set_title(std::string_view label, const std::string& t) override {
    if (!has_window(label)) return tsr::error("no window labelled " + std::string(label));
    title = t;
    return tsr::ok_status();
  }
  tsr::Status set_document(std::string_view, bool e, const std::string& path) override {
    edited = e;
    represented = path;
    return tsr::ok_status();
  }
  std::optional<std::string> config_dir() override { return config; }
  tsr::Status add_capability(const std::string& id, const std::string& window, const std::string& permission) override {
    calls.push_back("capability " + id + " " + window + " " + permission);
    return tsr::ok_status();
  }
  void hand_over(const std::string& path, bool folder) override { handed.emplace_back(path, folder); }
  // Only a path handed over as a folder counts, and it must match exactly; the same path handed
  // over as a file does not, nor does a folder inside an offered one.
  bool folder_offered(const std::string& path) override {
    return std::any_of(handed.begin(), handed.end(), [&](const auto& h) { return h.second && h.first == path; });
  }
  tsr::Status allow_folder(const std::string& path, bool recursive) override {
    granted.emplace_back(path, recursive);
    return tsr::ok_status();
  }
  bool in_scope(const std::string& path) override { return scope(path); }
  // Both rules have to agree. With the defaults the answer is false, since scope refuses every
  // path although opener_rule accepts every one.
  bool open_path_allowed(const std::string& path) override { return scope(path) && opener_rule(path); }
  std::string opener_program() override { return opener; }
  // The two ways of starting a drag have separate answers, so a test can make the one from the
  // view under the pointer fail and let the one from the window succeed. The attempt is recorded
  // in either case.
  tsr::Status drag_file(std::string_view window, const std::string& path, app_lib::desktop::DragFrom from) override {
    const bool pointer = from == app_lib::desktop::DragFrom::ViewUnderPointer;
    calls.push_back(std::string(pointer ? "drag-pointer " : "drag-window ") + std::string(window) + " " + path);
    const auto& answer = pointer ? pointer_drag : window_drag;
    return answer.empty() ? tsr::ok_status() : tsr::Status(tsr::error(answer));
  }

  std::shared_ptr<app_lib::menu::Item> menu;
  std::map<std::string, app_lib::desktop::ChildWindowSetup> windows;
  std::vector<app_lib::desktop::ChildWindowSetup> opened;
  std::vector<std::string> calls;
  std::optional<app_lib::desktop::WindowGeometry> window_geometry;
  std::optional<std::string> config;
  std::string title;
  bool edited = false;
  std::string represented;
  std::vector<std::pair<std::string, bool>> granted;
  std::vector<std::pair<std::string, bool>> handed;  // path, whether a folder
  std::function<bool(const std::string&)> scope = [](const std::string&) { return false; };
  std::function<bool(const std::string&)> opener_rule = [](const std::string&) { return true; };
  std::string opener = "/bin/false";
  std::string pointer_drag;  // empty: the drag starts; else its error
  std::string window_drag;
};

// A fake application whose window system is the fake platform, with a main window.
struct DesktopApp {
  DesktopApp() {
    // Members are initialised before the constructor's body runs, so platform exists here although
    // it is declared after app.
    platform->windows["main"] = {};
    app.states().manage(std::make_shared<app_lib::desktop::DesktopPlatform>(app_lib::desktop::DesktopPlatform{platform}));
  }
  FakeApp app;
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
};

}  // namespace app_test
