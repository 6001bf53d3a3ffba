#pragma once
// The desktop program's built-in configuration: identity, the main window,
// security, build, bundle and updater settings, package information, the
// window icon, the permission table and the asset table. Everything is fixed
// at build time; nothing is read from disk, the environment or the network.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_context/asset_table.hpp"
#include "app_context/permissions.hpp"

namespace app_context {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false, visible = true, focused = true, focusable = true;
  bool decorations = true, shadow = true, transparent = false, always_on_top = false;
  bool centered = false;
  bool shell_file_drops = false;  // dropped files reach the page as HTML drag events
  bool accept_first_click = false;
  bool zoom_hotkeys = false, incognito = false;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package name
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a two-line minisign public key file
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // exactly one: "main"
  std::string content_security_policy;
  std::string frontend_dist;
  std::string dev_url;          // development server address
  bool use_dev_server = false;  // only in builds configured with TSR_UI_DEV_SERVER
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
  std::string product_site;    // origin of the product's web site
  std::string support_email;   // shown on the error card
};

struct WindowIcon {
  int width = 32, height = 32;
  std::array<std::uint8_t, 32 * 32 * 4> rgba{};
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  WindowIcon icon;
  std::unique_ptr<PermissionTable> permissions;
  const AssetTable* assets = nullptr;
};

// Parses "major.minor.patch"; nothing on any other text.
std::optional<SemVer> parse_semver(std::string_view text);

// Builds the whole context in the fixed order: identity, window, development
// address, build and bundle settings, updater, assets, package, permissions.
AppContext generate_context();

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. Nothing when building failed (start-up then reports that the generated
// application context panicked during creation).
std::optional<AppContext> generate_context_on_own_thread();

// The updater settings as the facility reads them.
std::string updater_settings_json(const UpdaterSettings& updater);

}  // namespace app_context
