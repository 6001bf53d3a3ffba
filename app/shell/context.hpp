#pragma once
// The application context the shell is built from: the window it opens at
// start, the permission hook of the facility commands and the asset source
// of the app scheme. The front end's generated context replaces the
// defaults built here.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "tessiro/json/value.hpp"

namespace app_lib::shell {

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";  // below tessiro://localhost/
  std::string title = "Tessiro";
  int width = 1280;
  int height = 800;
};

// Decides whether a window may run a facility command ("plugin:<facility>|
// <command>"); it sees the arguments so that path scopes can be checked.
// The shell's own commands never pass through it.
using PermissionHook = std::function<bool(std::string_view window_label, std::string_view facility,
                                          std::string_view command, const tsr::json::Value& args)>;

// Grants only the event facility, and only to the window "main".
PermissionHook default_permission_hook();

struct AppContext {
  WindowConfig main_window;
  PermissionHook permissions;
  std::shared_ptr<const AssetSource> assets;
};

}  // namespace app_lib::shell

namespace app_lib::context {

// Builds the application context (run once at start-up on its own thread):
// the front end's build folder when it exists, else the built-in page.
shell::AppContext inner();

}  // namespace app_lib::context
