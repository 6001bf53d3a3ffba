#pragma once
// Native desktop integration: the menu bar and its kept items, the keyboard
// window, folder access, the system media controls, the window's document
// state and MIDI drag-out.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/app.hpp"
#include "core/guarded.hpp"
#include "desktop/menu.hpp"
#include "tessiro/json/record.hpp"
#include "tessiro/result.hpp"

namespace app_lib {

// One element of the items argument of sync_menu_items.
struct MenuItemState {
  std::string id;
  std::optional<bool> enabled;
  std::optional<bool> checked;
};

// Builds the native menu bar once and keeps its item handles in managed state.
tsr::Status install_native_menu(AppHandle& app);

tsr::Status sync_menu_items(AppHandle& app, const std::vector<MenuItemState>& items);
tsr::Status sync_edit_menu(AppHandle& app, const std::string& undo_text, const std::string& redo_text, bool can_undo,
                           bool can_redo);
tsr::Status sync_recent_projects(AppHandle& app, const std::vector<std::string>& labels);
tsr::Status sync_view_menu(AppHandle& app, bool score, bool color_voices, std::optional<bool> keyboard);
tsr::Status sync_help_toggles(AppHandle& app, bool tooltips, bool contextual);
tsr::Status localize_menu(AppHandle& app, const std::map<std::string, std::string>& labels);

using Rgb = std::array<std::uint8_t, 3>;
tsr::Status sync_window_chrome(AppHandle& app, const std::string& window_label, Rgb background, Rgb text, Rgb hover,
                               Rgb disabled);
// Title, unsaved-changes mark and represented file of the invoking window.
tsr::Status set_document_state(AppHandle& app, const std::string& window_label, const std::string& title, bool edited,
                               const std::optional<std::string>& path);
tsr::Status allow_user_folder(AppHandle& app, const std::string& path, bool recursive);
// Writes the MIDI file to a temporary export folder and starts a native drag
// of it; answers the written file's path.
tsr::Result<std::string> start_midi_drag_export(AppHandle& app, const std::string& window_label,
                                                const std::string& file_name, const std::vector<std::uint8_t>& data);

namespace keyboard_window {

// The saved placement: top-left of the frame and inner size, logical units.
struct Place {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
// The placement in the file's text, when it holds all four numbers.
std::optional<Place> parse_place(std::string_view text);
// The placement when it is large enough to be used (at least 420 x 132)
// and within what a window can take (sizes and positions up to 32767).
std::optional<Place> usable_place(std::string_view text);
std::string place_json(const Place& place);

// "score-keyboard-window.json" in the application's configuration folder.
std::optional<std::string> place_path(AppHandle& app);
// Saves the window's placement; gives up silently on any failure.
void write_place(AppHandle& app, std::string_view label);
tsr::Status set_open(AppHandle& app, bool open);

}  // namespace keyboard_window

namespace folder_access {
tsr::Status open_user_file(AppHandle& app, const std::string& path);
}  // namespace folder_access

namespace media {

class MediaControls;

enum class Playback { Playing, Paused, Stopped };
struct PlaybackState {
  Playback status = Playback::Stopped;
  double position = 0;  // seconds
};
// Seconds as the system is told them: negative and NaN give 0.
double seconds_or_zero(double seconds);
// "playing" and "paused" keep the position; any other text is stopped.
PlaybackState playback_of(const std::string& state, double position_secs);
// The page's action word for a player method, or empty for none.
std::string_view action_of(std::string_view method);

struct MediaState {
  Guarded<std::shared_ptr<MediaControls>> controls;  // none until setup
};

// Creates the system media controls (the player on the session bus).
tsr::Status setup(AppHandle& app);
tsr::Status set_now_playing(AppHandle& app, const std::string& title, const std::string& artist, double duration_secs);
tsr::Status set_playback(AppHandle& app, const std::string& state, double position_secs);
tsr::Status clear(AppHandle& app);

}  // namespace media

}  // namespace app_lib

namespace tsr::json {
template <>
struct RecordDef<app_lib::MenuItemState> {
  using T = app_lib::MenuItemState;
  static constexpr std::string_view name = "struct MenuItemState";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("enabled", &T::enabled), field("checked", &T::checked));
};
}  // namespace tsr::json
