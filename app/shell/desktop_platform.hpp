#pragma once
// The shell's side of the desktop integration: the menu bar drawn in GTK,
// the windows, the page's file-system grants, the opener and file drags.

#include <memory>
#include <string_view>

#include "app_context/permissions.hpp"
#include "desktop/platform.hpp"
#include "desktop/remembered_grants.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace app_lib::shell {

class Shell;

std::shared_ptr<desktop::Platform> make_desktop_platform(Shell& shell);

// Grants again what the record of earlier runs holds: a file while no link
// stands in its place or above it, and a folder only while it is the one granted, with no link in its place or above
// it (one of an older record, kept without its identity, only while it is a
// folder reached through no link, and held to that folder from then on).
// Answers whether the record changed (entries dropped, or folders held to their identity now).
bool restore_remembered_grants(app_context::PermissionTable& table, desktop::RememberedGrants& remembered);

// For the automation probes: choose a menu item as the user would, the menu
// as drawn, and what the window system knows of a window.
tsr::Status activate_menu_item(Shell& shell, std::string_view id);
tsr::json::Value menu_snapshot(Shell& shell);
tsr::json::Value window_snapshot(Shell& shell, std::string_view label);

}  // namespace app_lib::shell
