/*
 * Connects pages to the asset and permission tables: page_hooks packs both into callbacks, one
 * that serves page requests and one that judges facility calls. For file commands,
 * facility_call_allowed decides whether a call may run, facility_path_place tells from which
 * folder its path is to be opened, and facility_link_leaves_scope tells whether a read fails
 * because its link points out of the scope. The three build the same command name and ask the same
 * grants, so a change to the name or the origin in one belongs in all.
 */
#include "app_context/page_access.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace app_context {
namespace fs = std::filesystem;

tsr::Result<PageResponse> serve_page_request(const AssetTable& table, std::string_view decoded_path,
                                             const DebugLog& debug_log) {
  auto resolved = resolve_asset_path(table, decoded_path, debug_log);
  if (!resolved.ok()) return std::move(resolved).take_error();
  PageResponse out;
  out.mime_type = resolved.value().mime_type;
  out.body.assign(resolved.value().bytes.begin(), resolved.value().bytes.end());
  // Only HTML answers carry the policy header; scripts, images and fonts go out without it.
  if (out.mime_type == "text/html") {
    out.headers.emplace_back("Content-Security-Policy", content_security_policy(table));
  }
  return out;
}

namespace {

// Gives null when the arguments are no object, the key is missing or its value is no string. The
// pointer leads into the arguments and is good only as long as they are.
const std::string* string_arg(const tsr::json::Value& args, std::string_view key) {
  const tsr::json::Value* v = args.is_object() ? args.find(key) : nullptr;
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

namespace {

// What a file-system command does with its path: a read (and a folder list)
// follows a link at the end as opening does; every other command acts on the
// entry the path names. A rename and a remove carry everything below it.
struct PathUse {
  bool follow_last;
  bool whole_tree;
};

PathUse path_use(std::string_view command) {
  const bool reads = command == "read_file" || command == "read_text_file" || command == "read_dir";
  return {reads, command == "rename" || command == "remove"};
}

std::vector<std::string_view> path_keys(std::string_view command) {
  return command == "rename" ? std::vector<std::string_view>{"oldPath", "newPath"}
                             : std::vector<std::string_view>{"path"};
}

}  // namespace

// PATH_MAX counts the ending NUL and NAME_MAX does not, hence >= for the whole and > for each
// part: with a NAME_MAX of 255, a name of 255 bytes passes and one of 256 does not.
bool too_long_for_the_system(const fs::path& path) {
  if (path.native().size() >= PATH_MAX) return true;
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part.native().size() > NAME_MAX; });
}

// One grant that accepts the call is enough. Under a scoped grant a missing or non-string argument
// counts as not matching. The window label also serves as the web view label, and the page is
// taken as the application's own.
bool facility_call_allowed(const PermissionTable& table, std::string_view window,
                           std::string_view facility, std::string_view command,
                           const tsr::json::Value& args) {
  const std::string name = "plugin:" + std::string(facility) + "|" + std::string(command);
  const auto grants = table.check(name, CallOrigin{std::string(window), std::string(window), true});
  if (!grants) return false;
  for (const Grant& grant : *grants) {
    // A grant without a scope accepts the command whatever its arguments are.
    if (!grant.scope) return true;
    const int scope = *grant.scope;
    if (facility == "opener" && command == "open_url") {
      const std::string* url = string_arg(args, "url");
      if (url != nullptr && table.url_allowed(scope, *url)) return true;
      continue;
    }
    if (facility == "opener" && command == "open_path") {
      const std::string* path = string_arg(args, "path");
      if (path != nullptr && table.open_path_allowed(*path)) return true;
      continue;
    }
    // All paths of a command must lie in the scope of the same grant: a rename from a folder of
    // one grant into a folder of another is not accepted by either.
    bool inside = true;
    for (std::string_view key : path_keys(command)) {
      const std::string* path = string_arg(args, key);
      inside = inside && path != nullptr && table.path_allowed(scope, *path, path_use(command).whole_tree);
    }
    if (inside) return true;
    // A read of a link in the scope that leads out of it runs, to be refused with that cause; so does a
    // read of a path too long for the system.
    const std::string* path = string_arg(args, "path");
    // Passing here gives the link no place to be read from: facility_path_place follows the last
    // component and finds nothing for it in this scope.
    if (path_use(command).follow_last && path != nullptr &&
        (table.place(scope, *path, false).has_value() || (command != "read_dir" && too_long_for_the_system(*path))))
      return true;
  }
  return false;
}

bool facility_link_leaves_scope(const PermissionTable& table, std::string_view window, std::string_view facility,
                                std::string_view command, const fs::path& path) {
  const std::string name = "plugin:" + std::string(facility) + "|" + std::string(command);
  const auto grants = table.check(name, CallOrigin{std::string(window), std::string(window), true});
  if (!grants || facility != "fs" || !path_use(command).follow_last) return false;
  // Every grant is asked about the link's target before any is asked about the link itself. With a
  // single loop, a first grant holding just the link would answer true although a second one
  // admits the target.
  for (const Grant& grant : *grants) {
    if (!grant.scope) continue;
    if (table.place(*grant.scope, path, true).has_value()) return false;
  }
  for (const Grant& grant : *grants) {
    if (grant.scope && table.place(*grant.scope, path, false).has_value()) return true;
  }
  return false;
}

// The first scoped grant that holds the path decides the folder. Grants without a scope are passed
// over, since they name no folder to open from.
std::optional<PathPlace> facility_path_place(const PermissionTable& table, std::string_view window,
                                             std::string_view facility, std::string_view command,
                                             const fs::path& path) {
  const std::string name = "plugin:" + std::string(facility) + "|" + std::string(command);
  const auto grants = table.check(name, CallOrigin{std::string(window), std::string(window), true});
  if (!grants || facility != "fs") return std::nullopt;
  const PathUse use = path_use(command);
  for (const Grant& grant : *grants) {
    if (!grant.scope) continue;
    if (auto placed = table.place(*grant.scope, path, use.follow_last, use.whole_tree)) return placed;
  }
  return std::nullopt;
}

// Takes the context over. It must hold at least one window and a permission table, as neither is
// tested here.
PageHooks page_hooks(AppContext context, const std::map<std::string, fs::path>& folders) {
  PageHooks hooks;
  hooks.main_window = context.config.windows.front();
  hooks.permission_table = std::shared_ptr<PermissionTable>(std::move(context.permissions));
  // Path patterns match nothing until their folders are set, so this comes before the hooks are
  // handed out.
  hooks.permission_table->set_folders(folders);
  // The callback shares ownership of the table, so it stays valid even if the hooks' own pointer
  // is dropped.
  hooks.permissions = [table = hooks.permission_table](std::string_view window, std::string_view facility,
                                                       std::string_view command, const tsr::json::Value& args) {
    return facility_call_allowed(*table, window, facility, command, args);
  };
  // The context ends with this function, so the callback keeps the bare pointer to the assets; the
  // table behind it must outlive the hooks.
  const AssetTable* assets = context.assets;
  hooks.serve = [assets](const std::string& path) -> std::optional<PageResponse> {
    auto served = serve_page_request(*assets, path);
    if (!served.ok()) {
      std::fprintf(stderr, "tessiro: %s\n", served.error().c_str());
      return std::nullopt;
    }
    return std::move(served).value();
  };
  return hooks;
}

}  // namespace app_context
