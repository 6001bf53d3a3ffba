#include "app_context/page_access.hpp"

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
  if (out.mime_type == "text/html") {
    out.headers.emplace_back("Content-Security-Policy", content_security_policy(table));
  }
  return out;
}

namespace {

const std::string* string_arg(const tsr::json::Value& args, std::string_view key) {
  const tsr::json::Value* v = args.is_object() ? args.find(key) : nullptr;
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

bool facility_call_allowed(const PermissionTable& table, std::string_view window,
                           std::string_view facility, std::string_view command,
                           const tsr::json::Value& args) {
  const std::string name = "plugin:" + std::string(facility) + "|" + std::string(command);
  const auto grants = table.check(name, CallOrigin{std::string(window), std::string(window), true});
  if (!grants) return false;
  for (const Grant& grant : *grants) {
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
    const std::vector<std::string_view> keys =
        command == "rename" ? std::vector<std::string_view>{"oldPath", "newPath"}
                            : std::vector<std::string_view>{"path"};
    bool inside = true;
    for (std::string_view key : keys) {
      const std::string* path = string_arg(args, key);
      inside = inside && path != nullptr && table.path_allowed(scope, *path);
    }
    if (inside) return true;
  }
  return false;
}

PageHooks page_hooks(AppContext context, const std::map<std::string, fs::path>& folders) {
  PageHooks hooks;
  hooks.main_window = context.config.windows.front();
  hooks.permission_table = std::shared_ptr<PermissionTable>(std::move(context.permissions));
  hooks.permission_table->set_folders(folders);
  hooks.permissions = [table = hooks.permission_table](std::string_view window, std::string_view facility,
                                                       std::string_view command, const tsr::json::Value& args) {
    return facility_call_allowed(*table, window, facility, command, args);
  };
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
