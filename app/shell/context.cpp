/*
 * Builds the AppContext the shell starts from, together with the folder paths that the page's file
 * scopes refer to. The function inner() takes the generated configuration, turns it into hooks
 * with the help of page_folders(), and copies window settings, permissions and updater data
 * across. It then picks the asset source: the embedded one wraps the hooks' serve function, while
 * the built-in page is used when the asset table is empty.
 */
#include "shell/context.hpp"

#include <glib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "app_context/app_config.hpp"
#include "app_context/page_access.hpp"
#include "tessiro/base64.hpp"

namespace app_lib::shell {

PermissionHook default_permission_hook() {
  return [](std::string_view window_label, std::string_view facility, std::string_view, const tsr::json::Value&) {
    // The command and the arguments are ignored, so the window "main" may run whatever the event
    // facility offers.
    return window_label == "main" && facility == "event";
  };
}

}  // namespace app_lib::shell

namespace app_lib::context {
namespace {

// The front end compiled into the program: every request answers from the
// asset table, HTML with the page's content security policy.
class EmbeddedAssetSource final : public shell::AssetSource {
 public:
  explicit EmbeddedAssetSource(std::function<std::optional<app_context::PageResponse>(const std::string&)> serve)
      : serve_(std::move(serve)) {}
  shell::AssetLookup get(const std::string& relative_path) const override {
    shell::AssetLookup out;
    auto served = serve_(relative_path);
    // An empty answer leaves the default status, NotFound; this source does not use Refused.
    if (!served) return out;
    out.status = shell::AssetStatus::Found;
    out.asset.mime_type = std::move(served->mime_type);
    out.asset.body = std::move(served->body);
    out.asset.headers = std::move(served->headers);
    return out;
  }

 private:
  std::function<std::optional<app_context::PageResponse>(const std::string&)> serve_;
};

}  // namespace

std::filesystem::path user_folder(UserFolder which) {
  const bool documents = which == UserFolder::documents;
  const char* named = g_get_user_special_dir(documents ? G_USER_DIRECTORY_DOCUMENTS : G_USER_DIRECTORY_DOWNLOAD);
  // GLib gives null when the desktop names no folder, and the first-character test also rejects an
  // empty or relative value. With nothing named and a home of /home/me, documents becomes
  // /home/me/Documents.
  if (named != nullptr && named[0] == '/') return std::filesystem::path(named);
  return std::filesystem::path(g_get_home_dir()) / (documents ? "Documents" : "Downloads");
}

// This only builds paths; no folder is created or checked here.
std::map<std::string, std::filesystem::path> page_folders() {
  namespace fs = std::filesystem;
  std::map<std::string, fs::path> folders;
  folders["PROJECTS"] = user_folder(UserFolder::documents) / "Tessiro";
  folders["APPCONFIG"] = fs::path(g_get_user_config_dir()) / "tessiro";
  folders["APPDATA"] = fs::path(g_get_user_data_dir()) / "tessiro";
  folders["APPCACHE"] = fs::path(g_get_user_cache_dir()) / "tessiro";
  folders["DOWNLOAD"] = user_folder(UserFolder::downloads);
  return folders;
}

shell::AppContext inner() {
  app_context::AppContext generated = app_context::generate_context();
  shell::AppContext ctx;
  // The configuration is read out first, because page_hooks() takes generated by move further
  // down.
  ctx.application_id = generated.config.identifier;
  ctx.version = generated.config.version;
  ctx.update_endpoints = generated.config.updater.endpoints;
  // The key text is held as base64. If it does not decode, update_public_key stays empty.
  if (const auto key = tsr::base64::decode(generated.config.updater.pubkey))
    ctx.update_public_key.assign(key->begin(), key->end());
  app_context::PageHooks hooks = app_context::page_hooks(std::move(generated), page_folders());
  ctx.main_window.label = hooks.main_window.label;
  ctx.main_window.page = hooks.main_window.page;
  ctx.main_window.title = hooks.main_window.title;
  ctx.main_window.width = hooks.main_window.width;
  ctx.main_window.height = hooks.main_window.height;
  ctx.main_window.min_width = hooks.main_window.min_width;
  ctx.main_window.min_height = hooks.main_window.min_height;
  ctx.permissions = std::move(hooks.permissions);
  ctx.permission_table = hooks.permission_table;
  // Only a build configured with TSR_PLACEHOLDER_PAGE has no front end: it
  // serves the small page that checks the bridge.
  if (app_context::embedded_assets().entries.empty())
    ctx.assets = std::make_shared<shell::BuiltinAssetSource>();
  else
    ctx.assets = std::make_shared<EmbeddedAssetSource>(std::move(hooks.serve));
  return ctx;
}

}  // namespace app_lib::context
