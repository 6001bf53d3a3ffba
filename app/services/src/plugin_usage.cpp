/*
 * Finds the processes that hold installed plugin files, and the known audio applications that are
 * running, from the text output of lsof and ps. plugins_in_use keeps the candidates that exist,
 * asks lsof for their holders and names each holder, if need be by walking up its parent
 * processes. It then adds running applications that no holder already names. If lsof can't be run
 * the answer is empty; if the ps listing fails, only the running applications are left out. Both
 * cases are logged at debug level and give the caller no error.
 */
#include "app_services/plugin_usage.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app_services/log.hpp"
#include "lines.hpp"
#include "tessiro/text.hpp"

namespace app_lib::update_installer {

namespace {

constexpr std::string_view kLogTarget = "app_lib::update_installer";
// Bounds the walk up the parents, and so the ps runs for one holder.
constexpr int kMaxParentSteps = 8;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }


// Whether s begins with prefix followed directly by a digit.
bool starts_with_then_digit(std::string_view s, std::string_view prefix) {
  return starts_with(s, prefix) && s.size() > prefix.size() && s[prefix.size()] >= '0' && s[prefix.size()] <= '9';
}

// The app text of a holder found in the file listing.
std::optional<std::string> holder_app(const std::string& command, std::int32_t pid, const std::string& ps_path,
                                      const ToolRunner& run) {
  // These helpers are known by command name alone, so they are matched before any ps run.
  if (starts_with(command, "AUHosting")) return "an Audio Unit host such as Logic Pro or GarageBand";
  if (contains(command, "audiocomponent") || starts_with(command, "AudioComponentRegistrar"))
    return "the macOS Audio Unit scanner";
  // The process tree is asked first, then the command as a path, and last the command as a plain
  // name: "reaper" without a bundle still gives "REAPER". A bundle that is not a known application
  // keeps its own name.
  std::optional<std::string> bundle = resolve_owning_app(pid, ps_path, run);
  if (!bundle) bundle = app_name_from_executable_path(command);
  if (bundle) {
    if (const auto display = daw_display_name(*bundle)) return std::string(*display);
    return bundle;
  }
  if (const auto display = daw_display_name(command)) return std::string(*display);
  return std::nullopt;
}

}  // namespace

PluginUsageSettings default_plugin_usage_settings() {
  PluginUsageSettings s;
  const char* home = std::getenv("HOME");
  for (const PluginBinary& binary : kPluginBinaries) {
    std::filesystem::path root(binary.root);
    if (binary.in_home) {
      // Entries under the home folder can't be placed without one, so they are left out.
      if (home == nullptr || *home == '\0') continue;
      // The root must be relative here: joining an absolute path would discard the home folder.
      root = std::filesystem::path(home) / root;
    }
    s.candidates.push_back((root / binary.relative_path).string());
  }
  s.own_pid = static_cast<std::int32_t>(::getpid());
  return s;
}

std::vector<PluginHolder> plugins_in_use() { return plugins_in_use(default_plugin_usage_settings(), system_tool_runner()); }

std::vector<PluginHolder> plugins_in_use(const PluginUsageSettings& settings, const ToolRunner& run) {
  std::vector<std::string> installed;
  for (const std::string& candidate : settings.candidates) {
    struct stat st {};
    // A path that can't be examined, for whatever reason, counts as not installed.
    if (::stat(candidate.c_str(), &st) == 0) installed.push_back(candidate);
  }
  // Without file names lsof would list the open files of all processes, so an empty list must not
  // reach it. The check for running applications is skipped too.
  if (installed.empty()) return {};

  // -F gives one field per line, marked by its first letter: p for the process id, c for the
  // command, n for the file name.
  std::vector<std::string> argv = {settings.lsof_path, "-Fpcn", "--"};
  argv.insert(argv.end(), installed.begin(), installed.end());
  const auto listing = run(argv);
  // The exit status is not looked at, because lsof also reports failure when a named file has no
  // holder.
  if (!listing.ok()) {
    log::debug(kLogTarget, "[update] lsof unavailable, assuming no plugins in use: " + listing.error());
    return {};
  }

  std::vector<PluginHolder> holders;
  for (auto& [pid, command] : parse_lsof_processes(listing->out)) {
    if (pid == settings.own_pid) continue;
    // Must come before the next line, which moves the command away.
    std::optional<std::string> app = holder_app(command, pid, settings.ps_path, run);
    holders.push_back(PluginHolder{std::move(command), std::move(app), pid});
  }

  std::vector<RunningApp> running;
  // The empty titles after "=" keep ps from printing a heading line.
  const auto table = run({settings.ps_path, "-axo", "pid=,comm="});
  if (table.ok()) running = parse_running_apps(table->out);
  else log::debug(kLogTarget, "[update] ps unavailable, cannot check for running DAWs: " + table.error());

  // Only the holders from lsof need comparing, since parse_running_apps gives each display name
  // once. A holder without an app text equals no name.
  const std::size_t listed = holders.size();
  for (RunningApp& app : running) {
    if (app.pid == settings.own_pid) continue;
    const bool named = std::any_of(holders.begin(), holders.begin() + static_cast<std::ptrdiff_t>(listed),
                                   [&](const PluginHolder& h) { return h.app == app.display; });
    if (named) continue;
    holders.push_back(PluginHolder{std::move(app.bundle), std::move(app.display), app.pid});
  }
  return holders;
}

std::vector<std::pair<std::int32_t, std::string>> parse_lsof_processes(std::string_view output) {
  const std::string text = tsr::text::utf8_lossy(output);
  std::vector<std::pair<std::int32_t, std::string>> processes;
  // The process that the following lines belong to: "p412" then "cLive" gives {412, "Live"}. File
  // name lines are passed over.
  std::optional<std::int32_t> current;
  detail::for_each_line(text, [&](std::string_view line) {
    if (line.empty()) return true;
    const std::string_view value = line.substr(1);
    if (line[0] == 'p') {
      // An unreadable id empties current, so the next command isn't credited to the process
      // before.
      current = tsr::text::parse_i32(tsr::text::trim(value));
    } else if (line[0] == 'c' && current) {
      // The first command seen for a process id is kept.
      const bool known = std::any_of(processes.begin(), processes.end(),
                                     [&](const auto& p) { return p.first == *current; });
      if (!known) processes.emplace_back(*current, std::string(tsr::text::trim(value)));
    }
    return true;
  });
  return processes;
}

// Turns "501 /Applications/Live.app/Contents/MacOS/Live" into bundle "Live", display name "Ableton
// Live" and process id 501. Lines that don't fit, or name an unknown application, are skipped.
std::vector<RunningApp> parse_running_apps(std::string_view output) {
  const std::string text = tsr::text::utf8_lossy(output);
  std::vector<RunningApp> apps;
  detail::for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = tsr::text::trim(raw);
    if (line.empty()) return true;
    const auto fields = detail::split_at_white_space(line);
    if (!fields) return true;
    const auto pid = tsr::text::parse_i32(tsr::text::trim(fields->first));
    if (!pid) return true;
    const std::string_view path = tsr::text::trim(fields->second);
    // Only the main executable of an application bundle counts.
    const std::size_t app = path.find(".app/");
    if (app == std::string_view::npos) return true;
    constexpr std::string_view kMacOs = "Contents/MacOS/";
    const std::string_view inside = path.substr(app + 5);
    if (!starts_with(inside, kMacOs)) return true;
    const std::string_view executable = inside.substr(kMacOs.size());
    if (executable.empty() || contains(executable, "/")) return true;
    auto bundle = app_name_from_executable_path(path);
    if (!bundle) return true;
    const auto display = daw_display_name(*bundle);
    if (!display) return true;
    // Several processes of one application give one entry, with the process id of the first.
    const bool seen = std::any_of(apps.begin(), apps.end(), [&](const RunningApp& a) { return a.display == *display; });
    if (!seen) apps.push_back(RunningApp{std::move(*bundle), std::string(*display), *pid});
    return true;
  });
  return apps;
}

// Asks ps for the parent id and command of one process at a time, going upwards until a command
// lies inside an application bundle. A plugin helper started by such an application thus gets its
// parent's bundle name.
std::optional<std::string> resolve_owning_app(std::int32_t pid, const std::string& ps_path, const ToolRunner& run) {
  std::int32_t current = pid;
  for (int step = 0; step < kMaxParentSteps; ++step) {
    const auto out = run({ps_path, "-o", "ppid=,comm=", "-p", std::to_string(current)});
    if (!out.ok()) return std::nullopt;
    const std::string text = tsr::text::utf8_lossy(out->out);
    const std::string_view line = tsr::text::trim(text);
    if (line.empty()) return std::nullopt;
    const auto fields = detail::split_at_white_space(line);
    if (!fields) return std::nullopt;
    // The split was at the first white space only, so spaces inside the path survive.
    if (auto bundle = app_name_from_executable_path(tsr::text::trim(fields->second))) return bundle;
    const auto parent = tsr::text::parse_i32(tsr::text::trim(fields->first));
    // Ids 0 and 1 belong to the system, so the walk ends below 2.
    if (!parent || *parent < 2) return std::nullopt;
    current = *parent;
  }
  return std::nullopt;
}

std::optional<std::string> app_name_from_executable_path(std::string_view path) {
  // "/Applications/Logic Pro.app/Contents/MacOS/Logic Pro" gives "Logic Pro"; "/.app/x" has no
  // name before the suffix and gives nothing.
  const std::size_t app = path.find(".app/");
  if (app == std::string_view::npos) return std::nullopt;
  // The last component of the folder path before it ("." components and
  // repeated or trailing separators do not count).
  std::string_view before = path.substr(0, app);
  std::string_view last;
  while (!before.empty()) {
    const std::size_t slash = before.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? before : before.substr(slash + 1);
    before = slash == std::string_view::npos ? std::string_view{} : before.substr(0, slash);
    if (component.empty() || component == ".") continue;
    last = component;
    break;
  }
  if (last.empty() || last == "..") return std::nullopt;
  return tsr::text::utf8_lossy(last);
}

// Matching ignores ASCII case and the first fitting rule wins. The views given back point to
// string literals, so they outlive the call.
std::optional<std::string_view> daw_display_name(std::string_view name) {
  const std::string n = tsr::text::ascii_lower(name);
  if (contains(n, "ableton live") || n == "live") return "Ableton Live";
  // "Logic Pro 11" fits through the digit rule, while "Logic Pro Helper" doesn't.
  if (n == "logic pro" || n == "logic pro x" || starts_with_then_digit(n, "logic pro ")) return "Logic Pro";
  if (starts_with(n, "garageband")) return "GarageBand";
  if (starts_with(n, "mainstage")) return "MainStage";
  if (starts_with(n, "reaper")) return "REAPER";
  if (starts_with(n, "cubase")) return "Cubase";
  if (starts_with(n, "nuendo")) return "Nuendo";
  if (contains(n, "fl studio") || starts_with(n, "flstudio")) return "FL Studio";
  if (contains(n, "studio one")) return "Studio One";
  if (contains(n, "pro tools") || starts_with(n, "protools")) return "Pro Tools";
  if (starts_with(n, "bitwig")) return "Bitwig Studio";
  if (contains(n, "digital performer")) return "Digital Performer";
  if (starts_with(n, "ardour")) return "Ardour";
  if (starts_with(n, "mixbus")) return "Mixbus";
  // A bare prefix test would also take "reasonable"; "Reason 12" and "Reason12" both fit.
  if (n == "reason" || starts_with(n, "reason ") || starts_with_then_digit(n, "reason")) return "Reason";
  if (starts_with(n, "waveform") || starts_with(n, "tracktion")) return "Waveform";
  if (starts_with(n, "dorico")) return "Dorico";
  if (starts_with(n, "sibelius")) return "Sibelius";
  if (starts_with(n, "finale")) return "Finale";
  if (n == "luna") return "LUNA";
  return std::nullopt;
}

}  // namespace app_lib::update_installer
