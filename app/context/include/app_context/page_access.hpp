#pragma once
// What the shell asks of the generated context while the page runs: the answer
// to a request of the application scheme, and whether a window may run a
// facility command on the files and addresses it names.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/app_config.hpp"
#include "app_context/asset_table.hpp"
#include "app_context/permissions.hpp"
#include "tessiro/json/value.hpp"
#include "tessiro/result.hpp"

namespace app_context {

struct PageResponse {
  std::string mime_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The asset for a request path that the shell has already percent-decoded
// ("" or "index.html", "assets/x.js", a route of the page's router), with the
// fallbacks of resolve_asset_path; HTML answers carry the page's content
// security policy as a header.
tsr::Result<PageResponse> serve_page_request(const AssetTable& table, std::string_view decoded_path,
                                             const DebugLog& debug_log = {});

// Whether the window may run "plugin:<facility>|<command>" with these
// arguments: the command must be granted to the window, and a scoped command's
// paths ("path"; "oldPath" and "newPath" of a rename) or address ("url") must
// lie inside its scope, taken on their canonical absolute form; a rename or
// a remove of a folder that holds a denied path is refused as well. A read
// of a link that the scope holds as an entry runs even when the link leads
// out of the scope: the command then refuses it with that cause, reading
// nothing (facility_path_place finds no place for it).
bool facility_call_allowed(const PermissionTable& table, std::string_view window,
                           std::string_view facility, std::string_view command,
                           const tsr::json::Value& args);

// Where a path argument of a granted file-system command lies in the
// command's scope, for the command to reach it from there: read commands
// take the path with links resolved, the others the entry the path names
// (its folder resolved); nothing when the scope does not hold it (any more).
std::optional<PathPlace> facility_path_place(const PermissionTable& table, std::string_view window,
                                             std::string_view facility, std::string_view command,
                                             const std::filesystem::path& path);

// Whether a path is longer than the system takes, as a whole (PATH_MAX) or
// in one of its names (NAME_MAX): no call on it can succeed. A read of such a
// path is let through to its command, which refuses it with that cause.
bool too_long_for_the_system(const std::filesystem::path& path);

// Whether the path of a granted read command (which follows a link at its
// end) names a link that the command's scope holds as an entry but whose
// target lies outside it: the read is refused, with that cause.
bool facility_link_leaves_scope(const PermissionTable& table, std::string_view window, std::string_view facility,
                                std::string_view command, const std::filesystem::path& path);

// The context as the shell's hooks take it: the main window, the permission
// hook of facility commands and the asset source of the application scheme.
struct PageHooks {
  WindowConfig main_window;
  std::function<bool(std::string_view window, std::string_view facility, std::string_view command,
                     const tsr::json::Value& args)>
      permissions;
  // The answer for a decoded request path; nothing when even the page shell is missing.
  std::function<std::optional<PageResponse>(const std::string& decoded_path)> serve;
  // The table behind the permission hook, for the run-time additions (folders
  // the user grants, the keyboard window's capability).
  std::shared_ptr<PermissionTable> permission_table;
};

// `folders`: where the folders of the path scopes are (PermissionTable::set_folders).
PageHooks page_hooks(AppContext context, const std::map<std::string, std::filesystem::path>& folders);

}  // namespace app_context
