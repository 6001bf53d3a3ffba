/*
 * Opens, shows or closes the single child window labelled "keyboard" and remembers its place from
 * one opening to the next. A close request makes the window's event handler read the geometry,
 * divide it by the scale and write it as JSON under the config folder. The next opening reads that
 * text back and uses it only when it passes the range checks; otherwise the default size applies.
 * The main window has to exist before the child is opened, and it is told when the child is
 * destroyed.
 */
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/safe_write.hpp"
#include "desktop/desktop.hpp"
#include "desktop/platform.hpp"
#include "tessiro/json/parse.hpp"

namespace app_lib::keyboard_window {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLabel = "keyboard";
constexpr double kDefaultWidth = 980;
constexpr double kDefaultHeight = 148;
constexpr double kMinWidth = 420;
constexpr double kMinHeight = 132;
// The largest size and the farthest position a window has (X11's 16 bits).
constexpr double kMaxReach = 32767;

// Null both when the state was never registered and when it holds no platform, so one check is
// enough for callers.
desktop::Platform* platform_of(AppHandle& app) {
  auto* state = app.state<desktop::DesktopPlatform>();
  return state == nullptr ? nullptr : state->platform.get();
}

}  // namespace

// All four members must be present and numeric, or the whole text is refused; further members are
// ignored. No range is checked here: a width of 1 is parsed, and usable_place turns it down.
std::optional<Place> parse_place(std::string_view text) {
  auto parsed = tsr::json::parse(std::string(text));
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  Place place;
  for (auto [key, out] : {std::pair{"x", &place.x}, std::pair{"y", &place.y}, std::pair{"width", &place.width},
                          std::pair{"height", &place.height}}) {
    const Value* v = parsed.value().find(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    *out = v->as_double();
  }
  return place;
}

std::optional<Place> usable_place(std::string_view text) {
  auto place = parse_place(text);
  // The comparisons are negated so that NaN, which fails every comparison, is refused too. The
  // minimum itself passes: 420 by 132 is taken, 419.5 by 132 is not.
  if (!place || !(place->height >= kMinHeight) || !(place->width >= kMinWidth)) return std::nullopt;
  // The window system takes whole numbers of a window's reach: a placement
  // beyond it was not this program's.
  const auto within = [](double v) { return v >= -kMaxReach && v <= kMaxReach; };
  // The sizes need only an upper bound here, as the minimum was checked above. A position may be
  // negative: -32767 passes, -32768 does not.
  if (!(place->width <= kMaxReach) || !(place->height <= kMaxReach) || !within(place->x) || !within(place->y))
    return std::nullopt;
  return place;
}

std::string place_json(const Place& place) {
  Value v = Value::object();
  v.push_member("x", place.x);
  v.push_member("y", place.y);
  v.push_member("width", place.width);
  v.push_member("height", place.height);
  return tsr::json::to_string(v);
}

std::optional<std::string> place_path(AppHandle& app) {
  desktop::Platform* platform = platform_of(app);
  if (platform == nullptr) return std::nullopt;
  auto dir = platform->config_dir();
  if (!dir) return std::nullopt;
  return (fs::path(*dir) / "score-keyboard-window.json").string();
}

void write_place(AppHandle& app, std::string_view label) {
  desktop::Platform* platform = platform_of(app);
  if (platform == nullptr) return;
  const auto geometry = platform->geometry(label);
  // The scale is the divisor below. With a zero, negative or NaN scale nothing is written and the
  // earlier file stays.
  if (!geometry || !(geometry->scale > 0)) return;
  // A window of 1960 by 296 at scale 2 is stored as 980 by 148, so the numbers in the file don't
  // depend on the screen's scale.
  const Place place{geometry->x / geometry->scale, geometry->y / geometry->scale, geometry->width / geometry->scale,
                    geometry->height / geometry->scale};
  const auto path = place_path(app);
  if (!path) return;
  std::error_code ec;
  // The error code is not looked at, and the result of the write is dropped as well: a place that
  // can't be saved doesn't disturb the closing of the window.
  fs::create_directories(fs::path(*path).parent_path(), ec);
  // Written beside the file and renamed over it: a reader never sees half a file.
  (void)files::write_atomically(*path, place_json(place));
}

tsr::Status set_open(AppHandle& app, bool open) {
  desktop::Platform* platform = platform_of(app);
  if (platform == nullptr) return open ? tsr::Status(tsr::error(std::string(desktop::kNoWindowSystem))) : tsr::ok_status();
  // An existing window is only shown again, so a repeated open never makes a second one. Closing
  // an absent window succeeds.
  if (platform->has_window(kLabel)) return open ? platform->show_window(kLabel) : platform->request_close(kLabel);
  if (!open) return tsr::ok_status();
  if (!platform->has_window("main")) return tsr::error("the main window isn't open");
  // The capability goes to the label before the window is opened; when it is refused, no window
  // has been made yet.
  if (auto added = platform->add_capability("score-keyboard-window", kLabel, "core:event:default"); !added.ok())
    return added;

  desktop::ChildWindowSetup window;
  window.label = kLabel;
  window.title = "Keyboard";
  window.page = "index.html?surface=keyboard";
  window.parent = "main";
  window.width = kDefaultWidth;
  window.height = kDefaultHeight;
  window.min_width = kMinWidth;
  window.min_height = kMinHeight;
  if (const auto path = place_path(app)) {
    std::ifstream in(*path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // A file that can't be opened leaves the stream failed, and the default size set above stays.
    // The same holds for text that usable_place refuses, and then no position is assigned either.
    if (in.good() || in.eof()) {
      if (const auto place = usable_place(text)) {
        window.width = place->width;
        window.height = place->height;
        window.position = std::pair{place->x, place->y};
      }
    }
  }
  AppHandle* handle = &app;  // the application outlives its windows
  window.on_event = [handle](desktop::WindowEvent event) {
    desktop::Platform* p = platform_of(*handle);
    switch (event) {
      case desktop::WindowEvent::CloseRequested:
        // The place is saved at the close request because the geometry has to be read while the
        // window still exists; at Destroyed it would be too late.
        if (p != nullptr && p->has_window(kLabel)) write_place(*handle, kLabel);
        break;
      case desktop::WindowEvent::Destroyed:
        static_cast<void>(handle->emit_to("main", "tsr:score-keyboard-closed", Value()));
        break;
    }
  };
  return platform->open_child_window(window);
}

}  // namespace app_lib::keyboard_window
