#pragma once
// The application context the shell is built from: the window it opens at
// start, the permission hook of the facility commands and the asset source
// of the app scheme. The front end's generated context replaces the
// defaults built here.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.hpp"
#include "tessiro/json/value.hpp"

namespace app_context {
class PermissionTable;
}

namespace app_lib::shell {

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";  // below tessiro://localhost/
  std::string title = "Tessiro";
  int width = 1280;
  int height = 800;
  int min_width = 0;  // minimum inner size; 0 leaves it to the page
  int min_height = 0;
  // A tool window of another window: stays above it, never takes the focus,
  // cannot be maximised; a click acts at once.
  std::string parent;
  std::optional<std::pair<int, int>> position;  // top-left of the frame; none: the system places it
};

// Decides whether a window may run a facility command ("plugin:<facility>|
// <command>"); it sees the arguments so that path scopes can be checked.
// The shell's own commands never pass through it.
using PermissionHook = std::function<bool(std::string_view window_label, std::string_view facility,
                                          std::string_view command, const tsr::json::Value& args)>;

// Grants only the event facility, and only to the window "main".
PermissionHook default_permission_hook();

struct AppContext {
  std::string application_id = "app.tessiro.Tessiro";  // the desktop's name for the program
  WindowConfig main_window;
  PermissionHook permissions;
  std::shared_ptr<const AssetSource> assets;
  // The table behind the permission hook, for the grants made while the
  // program runs (folders the user chooses, the keyboard window); may be null.
  std::shared_ptr<app_context::PermissionTable> permission_table;
  // The updater's configuration: the installed version, the manifest
  // addresses and the text of its minisign public key file.
  std::string version;
  std::vector<std::string> update_endpoints;
  std::string update_public_key;
};

}  // namespace app_lib::shell

namespace app_lib::context {

// The user's Documents and Downloads folders: the ones the desktop's user
// folders (user-dirs.dirs) name, else "Documents" and "Downloads" in the
// home folder.
enum class UserFolder { documents, downloads };
std::filesystem::path user_folder(UserFolder which);

// The folders of the page's file scopes, by the names their patterns use:
// "PROJECTS" (the Tessiro folder in Documents), "APPCONFIG", "APPDATA",
// "APPCACHE" (the program's own) and "DOWNLOAD".
std::map<std::string, std::filesystem::path> page_folders();

// Builds the application context (run once at start-up on its own thread):
// the front end's build folder when it exists, else the built-in page.
shell::AppContext inner();

}  // namespace app_lib::context
