/*
 * Connects the desktop to the page: start-up registers the shared state objects and wires the
 * menu, media and MIDI, and later menu choices and opened documents are passed on as events.
 * Opened URLs go through file_url_to_path to queue_opened_files, which stores the paths in
 * OpenedFiles and then emits an event with an empty payload. The event is only a signal, so the
 * paths themselves have to be taken from the queue.
 */
#include "core/lifecycle.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <memory>
#include <string>

#include "app_lib/audio/commands.hpp"
#include "app_lib/midi/commands.hpp"
#include "app_lib/midi/input.hpp"
#include "core/state.hpp"
#include "desktop/desktop.hpp"
#include "desktop/platform.hpp"
#include "tessiro/utf8.hpp"

namespace app_lib {

void register_managed_states(StateRegistry& states) {
  states.manage(std::make_shared<OpenedFiles>());
  states.manage(std::make_shared<MenuLabels>());
  states.manage(std::make_shared<audio::commands::AudioEngineState>());
  states.manage(std::make_shared<media::MediaState>());
  states.manage(std::make_shared<midi::commands::MidiInputState>());
}

tsr::Status setup_hook(AppHandle& app) {
  // A menu failure returns here, before media or MIDI has been started.
  if (auto menu = install_native_menu(app); !menu.ok()) return menu;
  if (auto m = media::setup(app); !m.ok())
    std::fprintf(stderr, "Now Playing media controls unavailable: %s\n", m.error().c_str());
  AppHandle* handle = &app;  // the application outlives the notification thread
  auto emit = [handle](const std::string& event, const Value& payload) {
    static_cast<void>(handle->emit(event, payload));
  };
  if (auto h = midi::input::start_hotplug_notifications(emit); !h.ok())
    std::fprintf(stderr, "MIDI hotplug notifications unavailable: %s\n", h.error().c_str());
  return tsr::ok_status();
}

void handle_menu_event(AppHandle& app, std::string_view id) {
  if (id.size() < 4 || id.substr(0, 4) != "tsr:") return;
  // The id is sent whole, prefix included. The log call passes its length because a string_view
  // need not end in NUL.
  if (auto sent = app.emit(kMenuCommandEvent, Value(std::string(id))); !sent.ok())
    std::fprintf(stderr, "Failed to emit desktop menu command '%.*s': %s\n", static_cast<int>(id.size()), id.data(),
                 sent.error().c_str());
}

namespace {

// Gives -1 for a non-digit, so callers test the result before doing arithmetic with it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Bytes that are not well-formed UTF-8 become U+FFFD, one per bad byte.
std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t n = tsr::utf8::decode(bytes, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> file_url_to_path(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !iequals(url.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // The query and fragment are cut before decoding, so an escaped mark stays in the name:
  // "/a%23b#c" gives "/a#b".
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost")) return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // An incomplete or invalid escape, such as a final "%4", is kept literally. Decoding is a
    // single pass: "%41" gives 4 * 16 + 1 = 65, "A", while "%2541" gives "%41".
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  // UTF-8 is checked only after decoding, since one character may span several escapes, as in
  // "%C3%A9".
  return to_valid_utf8(decoded);
}

void handle_opened_urls(AppHandle& app, const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    // URLs without a usable file path are dropped silently; if none remain, no event is sent.
    if (auto path = file_url_to_path(url)) paths.push_back(std::move(*path));
  }
  queue_opened_files(app, std::move(paths));
}

void queue_opened_files(AppHandle& app, std::vector<std::string> paths) {
  if (paths.empty()) return;
  // What the desktop hands over, the page may open.
  if (auto* desktop = app.state<desktop::DesktopPlatform>(); desktop != nullptr && desktop->platform) {
    // This must come before the queue step, which moves the strings out of paths. With the error
    // code, a path that cannot be examined counts as no directory instead of throwing.
    for (const auto& path : paths) {
      std::error_code ec;
      desktop->platform->hand_over(path, std::filesystem::is_directory(path, ec));
    }
  }
  if (auto* opened = app.state<OpenedFiles>()) {
    // A poisoned queue drops the new paths; the event is still emitted.
    static_cast<void>(opened->paths.with([&](std::vector<std::string>& queue) {
      queue.insert(queue.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    }));
  }
  // Emitted after the queue's lock is released, so a listener finds the paths already stored.
  static_cast<void>(app.emit(kOpenedFilesEvent, Value()));
}

}  // namespace app_lib
