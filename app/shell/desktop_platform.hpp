#pragma once
// The shell's side of the desktop integration: the menu bar drawn in GTK,
// the windows, the page's file-system grants, the opener and file drags.

#include <memory>
#include <string_view>

#include "desktop/platform.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace app_lib::shell {

class Shell;

std::shared_ptr<desktop::Platform> make_desktop_platform(Shell& shell);

// For the automation probes: choose a menu item as the user would, the menu
// as drawn, and what the window system knows of a window.
tsr::Status activate_menu_item(Shell& shell, std::string_view id);
tsr::json::Value menu_snapshot(Shell& shell);
tsr::json::Value window_snapshot(Shell& shell, std::string_view label);

}  // namespace app_lib::shell
