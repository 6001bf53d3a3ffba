#include <filesystem>

#include "core/opener.hpp"
#include "desktop/desktop.hpp"
#include "desktop/platform.hpp"
#include "tessiro/text.hpp"

namespace app_lib {
namespace fs = std::filesystem;

namespace {

desktop::Platform* platform_of(AppHandle& app) {
  auto* state = app.state<desktop::DesktopPlatform>();
  return state == nullptr ? nullptr : state->platform.get();
}

}  // namespace

tsr::Status set_document_state(AppHandle& app, const std::string& window_label, const std::string& title, bool edited,
                               const std::optional<std::string>& path) {
  desktop::Platform* platform = platform_of(app);
  if (platform == nullptr) return tsr::error(std::string(desktop::kNoWindowSystem));
  if (auto titled = platform->set_title(window_label, title); !titled.ok()) return titled;
  return platform->set_document(window_label, edited, path.value_or(std::string()));
}

tsr::Status sync_window_chrome(AppHandle&, const std::string&, Rgb, Rgb, Rgb, Rgb) { return tsr::ok_status(); }

tsr::Status allow_user_folder(AppHandle& app, const std::string& path, bool recursive) {
  const std::string shown = tsr::text::short_prefix(path);
  const fs::path given(path);
  if (!given.is_absolute()) return tsr::error("not a full path: " + shown);
  std::error_code ec;
  if (path.find('\0') != std::string::npos || !fs::is_directory(given, ec)) return tsr::error("not a folder: " + shown);
  // The grant is of the folder itself, links and ".." resolved; the root
  // would open every file to the page.
  const fs::path canonical = fs::canonical(given, ec);
  if (ec) return tsr::error("not a folder: " + shown);
  if (canonical == canonical.root_path()) return tsr::error("not a folder Tessiro may use: " + tsr::text::short_prefix(canonical.string()));
  desktop::Platform* platform = platform_of(app);
  if (platform == nullptr) return tsr::error(std::string(desktop::kNoWindowSystem));
  // Only a folder the user chose in a dialog of this run, or that the desktop
  // handed over, is granted: never one the page names by itself.
  if (!platform->folder_offered(canonical.string())) return tsr::error("not a folder chosen by the user: " + shown);
  return platform->allow_folder(canonical.string(), recursive);
}

namespace folder_access {

tsr::Status open_user_file(AppHandle& app, const std::string& path) {
  desktop::Platform* platform = platform_of(app);
  if (platform == nullptr || !fs::path(path).is_absolute() || !platform->in_scope(path))
    return tsr::error("not in an allowed folder: " + tsr::text::short_prefix(path));
  if (!platform->open_path_allowed(path)) return tsr::error("not a file Tessiro opens: " + tsr::text::short_prefix(path));
  std::error_code ec;
  const std::string canonical = fs::canonical(path, ec).string();
  if (ec) return tsr::error("not in an allowed folder: " + tsr::text::short_prefix(path));
  // The opener gets the path as one argument of its own, never through a shell.
  return start_opener(platform->opener_program(), canonical);
}

}  // namespace folder_access

}  // namespace app_lib
