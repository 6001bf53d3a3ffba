#pragma once
// Which running programs hold the installed plug-ins open, and which known
// audio and notation applications are running, each with a name the user
// recognises.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_services/process.hpp"
#include "tessiro/json/record.hpp"

namespace app_lib::update_installer {

struct PluginHolder {
  std::string process;             // command name, or the bundle name of a running application
  std::optional<std::string> app;  // the application shown to the user; null when unknown
  std::int32_t pid = 0;
};

// One plug-in executable: a root folder (under HOME when `in_home`) and the
// executable's path inside it.
struct PluginBinary {
  bool in_home;
  std::string_view root;
  std::string_view relative_path;
};

// The installed plug-in executables looked for, in order.
inline constexpr PluginBinary kPluginBinaries[] = {
    {false, "/usr/lib/vst3", "Tessiro.vst3/Contents/x86_64-linux/Tessiro.so"},
    {true, ".vst3", "Tessiro.vst3/Contents/x86_64-linux/Tessiro.so"},
    {false, "/usr/lib/lv2", "Tessiro.lv2/Tessiro.so"},
    {true, ".lv2", "Tessiro.lv2/Tessiro.so"},
};

inline constexpr std::string_view kLsofPath = "/usr/bin/lsof";
inline constexpr std::string_view kPsPath = "/bin/ps";

struct PluginUsageSettings {
  std::vector<std::string> candidates;  // executable paths looked for, in order
  std::string lsof_path{kLsofPath};
  std::string ps_path{kPsPath};
  std::int32_t own_pid = 0;  // never listed
};

// The shipped table (HOME entries only when HOME is set), the real tools and
// this process's id.
PluginUsageSettings default_plugin_usage_settings();

// The command body: the holders of the plug-in executables in the order of
// the file listing, then the running known applications not already named.
// Never fails; a missing tool gives fewer holders. Blocks until every tool
// it starts has exited.
std::vector<PluginHolder> plugins_in_use();
std::vector<PluginHolder> plugins_in_use(const PluginUsageSettings& settings, const ToolRunner& run);

// (process id, command name) pairs of a file listing ("-Fpcn" output), in
// order, each process once.
std::vector<std::pair<std::int32_t, std::string>> parse_lsof_processes(std::string_view output);

// A running known application from the process table.
struct RunningApp {
  std::string bundle;
  std::string display;
  std::int32_t pid = 0;
};

// The running applications of a process table ("pid=,comm=" output) whose
// bundle names a known application, one per display name.
std::vector<RunningApp> parse_running_apps(std::string_view output);

// The bundle name of the application a process belongs to, walking up at
// most 8 parents with ps.
std::optional<std::string> resolve_owning_app(std::int32_t pid, const std::string& ps_path, const ToolRunner& run);

// The bundle name in an executable path ("/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X"
// gives "Logic Pro X").
std::optional<std::string> app_name_from_executable_path(std::string_view path);

// The display name of a known audio or notation application for a process
// or bundle name, or nothing.
std::optional<std::string_view> daw_display_name(std::string_view name);

}  // namespace app_lib::update_installer

template <>
struct tsr::json::RecordDef<app_lib::update_installer::PluginHolder> {
  static constexpr std::string_view name = "struct PluginHolder";
  static constexpr auto fields =
      std::make_tuple(field("process", &app_lib::update_installer::PluginHolder::process),
                      nullable_field("app", &app_lib::update_installer::PluginHolder::app),
                      field("pid", &app_lib::update_installer::PluginHolder::pid));
};
