#include "shell/context.hpp"

#include <filesystem>
#include <system_error>

namespace app_lib::shell {

PermissionHook default_permission_hook() {
  return [](std::string_view window_label, std::string_view facility, std::string_view, const tsr::json::Value&) {
    return window_label == "main" && facility == "event";
  };
}

}  // namespace app_lib::shell

namespace app_lib::context {

shell::AppContext inner() {
  shell::AppContext ctx;
  ctx.permissions = shell::default_permission_hook();
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::path(TSR_UI_DIST) / "index.html", ec))
    ctx.assets = std::make_shared<shell::DirectoryAssetSource>(TSR_UI_DIST);
  else
    ctx.assets = std::make_shared<shell::BuiltinAssetSource>();
  return ctx;
}

}  // namespace app_lib::context
