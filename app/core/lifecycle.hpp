#pragma once
// Start-up pieces that need no window system: the managed state objects,
// the setup hook, the menu-event handler and the opened-documents queue.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "tessiro/result.hpp"

namespace app_lib {

inline constexpr std::string_view kMenuCommandEvent = "tsr:desktop-menu-command";
inline constexpr std::string_view kOpenedFilesEvent = "tsr:opened-files";

// Registers the five managed state objects, in their fixed order.
void register_managed_states(StateRegistry& states);

// Runs once on the main thread when the loop is ready: the native menu bar
// (its failure stops start-up), the media controls and the MIDI hot-plug
// notifications (their failures are one standard-error line each).
tsr::Status setup_hook(AppHandle& app);

// A chosen native menu item: ids beginning with "tsr:" become the
// "tsr:desktop-menu-command" event; others are left to the shell.
void handle_menu_event(AppHandle& app, std::string_view id);

// The path of a file URL: it needs a path and no host or the host
// "localhost"; the path is percent-decoded and bytes that are not UTF-8
// become U+FFFD. Nothing for any other URL.
std::optional<std::string> file_url_to_path(std::string_view url);

// The opened-documents event: the URLs' paths, in order, to the queue.
void handle_opened_urls(AppHandle& app, const std::vector<std::string>& urls);

// Appends the paths to app_lib::OpenedFiles and emits "tsr:opened-files".
void queue_opened_files(AppHandle& app, std::vector<std::string> paths);

}  // namespace app_lib
