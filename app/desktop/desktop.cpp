/*
 * Answers the calls for native menus, window state, folder access, media controls and MIDI
 * drag-out by passing the function's name to TSR_PENDING and then reporting success. Three of the
 * menu functions first look for their handle object in the app's managed state and fail before the
 * macro when it is absent, so those objects have to be managed before the calls. No function here
 * calls another or keeps state of its own.
 */
#include "desktop/desktop.hpp"

#include "tessiro/pending.hpp"

namespace app_lib {

tsr::Status install_native_menu(AppHandle&) {
  TSR_PENDING("install_native_menu");
  return tsr::ok_status();
}

tsr::Status sync_menu_items(AppHandle& app, const std::vector<MenuItemState>&) {
  // The error depends on the managed object alone; an empty list of items is accepted.
  if (app.state<MenuItemHandles>() == nullptr) return tsr::error("Menu items are not initialized");
  TSR_PENDING("sync_menu_items");
  return tsr::ok_status();
}

tsr::Status sync_edit_menu(AppHandle& app, const std::string&, const std::string&, bool, bool) {
  // EditMenuItems is looked up apart from MenuItemHandles, so having one managed does not satisfy
  // the check for the other.
  if (app.state<EditMenuItems>() == nullptr) return tsr::error("Edit menu items are not initialized");
  TSR_PENDING("sync_edit_menu");
  return tsr::ok_status();
}

tsr::Status sync_recent_projects(AppHandle& app, const std::vector<std::string>&) {
  // No recent projects is a valid state and passes; only a missing RecentProjectsMenu is an error.
  if (app.state<RecentProjectsMenu>() == nullptr) return tsr::error("Open Recent menu is not initialized");
  TSR_PENDING("sync_recent_projects");
  return tsr::ok_status();
}

// Unlike the three functions above, this one looks up no managed state and so has no error for
// missing handles.
tsr::Status sync_view_menu(AppHandle&, bool, bool, std::optional<bool>) {
  TSR_PENDING("sync_view_menu");
  return tsr::ok_status();
}

tsr::Status sync_help_toggles(AppHandle&, bool, bool) {
  TSR_PENDING("sync_help_toggles");
  return tsr::ok_status();
}

tsr::Status localize_menu(AppHandle&, const std::map<std::string, std::string>&) {
  TSR_PENDING("localize_menu");
  return tsr::ok_status();
}

tsr::Status sync_window_chrome(AppHandle&, const std::string&, Rgb, Rgb, Rgb, Rgb) {
  TSR_PENDING("sync_window_chrome");
  return tsr::ok_status();
}

tsr::Status set_document_state(AppHandle&, const std::string&, const std::string&, bool,
                               const std::optional<std::string>&) {
  TSR_PENDING("set_document_state");
  return tsr::ok_status();
}

tsr::Status allow_user_folder(AppHandle&, const std::string&, bool) {
  TSR_PENDING("allow_user_folder");
  return tsr::ok_status();
}

tsr::Result<std::string> start_midi_drag_export(AppHandle&, const std::string&, const std::string&,
                                                const std::vector<std::uint8_t>& data) {
  // Tested before the macro, so zero bytes never reach it.
  if (data.empty()) return tsr::error("Cannot drag an empty MIDI export.");
  TSR_PENDING("start_midi_drag_export");
  return std::string();
}

namespace keyboard_window {
tsr::Status set_open(AppHandle&, bool) {
  TSR_PENDING("keyboard_window::set_open");
  return tsr::ok_status();
}
}  // namespace keyboard_window

namespace folder_access {
tsr::Status open_user_file(AppHandle&, const std::string&) {
  TSR_PENDING("folder_access::open_user_file");
  return tsr::ok_status();
}
}  // namespace folder_access

namespace media {

tsr::Status setup(AppHandle&) {
  TSR_PENDING("media::setup");
  return tsr::ok_status();
}

tsr::Status set_now_playing(AppHandle&, const std::string&, const std::string&, double) {
  TSR_PENDING("media::set_now_playing");
  return tsr::ok_status();
}

tsr::Status set_playback(AppHandle&, const std::string&, double) {
  TSR_PENDING("media::set_playback");
  return tsr::ok_status();
}

tsr::Status clear(AppHandle&) {
  TSR_PENDING("media::clear");
  return tsr::ok_status();
}

}  // namespace media

}  // namespace app_lib
