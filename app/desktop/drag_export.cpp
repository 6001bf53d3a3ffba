/*
 * Turns MIDI bytes into a file in a folder private to the user and starts a native drag of it.
 * start_midi_drag_export runs the whole path: it sweeps old exports, writes the new file under a
 * cleaned name, then passes the resolved path to the main thread, where up to three drag
 * techniques are tried in turn. The calling thread waits for that answer for a limited time. The
 * file stays after the drag, whether it worked or not, until a later export sweeps or replaces it.
 */
#include "desktop/drag_export.hpp"

#include "core/safe_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

#include "desktop/desktop.hpp"
#include "desktop/platform.hpp"

namespace app_lib {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderName = "tessiro-drag-export";
constexpr std::time_t kSweepAge = 24 * 60 * 60;
// Bounds only the caller's wait in start_native_midi_drag; reaching it does not cancel the task
// already handed to the main thread.
constexpr auto kDragAnswerLimit = std::chrono::seconds(60);

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The suffix must not be empty: an empty one matches every time and removes nothing, so the loop
// would not end.
void strip_suffix_repeatedly(std::string_view& s, std::string_view suffix) {
  while (s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix) s.remove_suffix(suffix.size());
}

std::string system_error(int error) { return std::strerror(error); }

// Gives null both when no DesktopPlatform is managed and when it holds no platform, so callers
// test once.
desktop::Platform* platform_of(AppHandle& app) {
  auto* state = app.state<desktop::DesktopPlatform>();
  return state == nullptr ? nullptr : state->platform.get();
}

}  // namespace

// Only ASCII letters, digits and dashes survive before the added ".mid", so the result is a plain
// name that cannot lead out of the folder. For example, " My Song (v2).midi.mid " is trimmed,
// loses ".mid" and then ".midi", becomes "My-Song-v2-" and ends as "My-Song-v2.mid".
std::string drag_export_file_name(std::string_view proposed) {
  std::string_view s = proposed;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  strip_suffix_repeatedly(s, ".mid");
  strip_suffix_repeatedly(s, ".midi");
  std::string name;
  bool in_run = false;
  // Every byte of a multi-byte character is a non-ASCII byte, so a character
  // and the run it stands in become one dash.
  for (const char ch : s) {
    if (ascii_alnum(static_cast<unsigned char>(ch))) {
      name += ch;
      in_run = false;
    } else if (!in_run) {
      name += '-';
      in_run = true;
    }
  }
  while (!name.empty() && name.front() == '-') name.erase(name.begin());
  while (!name.empty() && name.back() == '-') name.pop_back();
  // Reached when nothing usable is left, as with "", ".mid" or a name made only of symbols.
  if (name.empty()) name = "Tessiro-Arrangement";
  return name + ".mid";
}

tsr::Result<fs::path> ensure_private_folder(const fs::path& folder) {
  // An existing entry is not an error yet; the checks below decide whether it may be used. The
  // umask can only take bits away from 0700, so a new folder is never open to others.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return tsr::error(system_error(errno));
  struct stat st {};
  // lstat looks at the entry itself, so a link fails the folder test even when it points to a
  // folder.
  if (::lstat(folder.c_str(), &st) != 0) return tsr::error(system_error(errno));
  if (!S_ISDIR(st.st_mode)) return tsr::error(folder.string() + " is not a folder of its own");
  if (st.st_uid != ::geteuid()) return tsr::error(folder.string() + " belongs to another user");
  // Any group or other bit refuses the folder: 0700 passes, while 0750 leaves 050 and fails.
  if ((st.st_mode & 077) != 0) return tsr::error(folder.string() + " is open to other users");
  return folder;
}

tsr::Result<fs::path> drag_export_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is ignored like an unset one, since it would depend on the working directory.
  if (runtime != nullptr && runtime[0] == '/') return ensure_private_folder(fs::path(runtime) / kFolderName);
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  // The temporary directory is shared between users, so the user id keeps their folders apart: id
  // 1000 gets "tessiro-drag-export-1000".
  return ensure_private_folder(tmp / (std::string(kFolderName) + "-" + std::to_string(::geteuid())));
}

void sweep_drag_exports(const fs::path& folder, std::time_t now) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const fs::path& p = entry.path();
    const std::string ext = p.extension().string();
    if (ext != ".mid" && ext != ".midi") continue;
    struct stat st {};
    // Links and folders are passed over even when their names end in ".mid".
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtime > now) continue;
    // A file exactly 86400 seconds old stays; one second more and it goes. A failed unlink is
    // ignored, and the next export tries again.
    if (now - st.st_mtime > kSweepAge) ::unlink(p.c_str());
  }
}

tsr::Status write_file_replacing(const fs::path& target, const void* data, std::size_t size) {
  return files::replace_file(target, std::string_view(static_cast<const char*>(data), size), {true, files::random_temp_name});
}

tsr::Result<std::string> prepare_midi_drag_export_file(const std::string& file_name,
                                                       const std::vector<std::uint8_t>& data) {
  auto folder = drag_export_folder();
  if (!folder.ok()) return tsr::error("Failed to create drag export temp dir: " + folder.error());
  sweep_drag_exports(folder.value(), std::time(nullptr));

  const fs::path target = folder.value() / drag_export_file_name(file_name);
  if (auto written = write_file_replacing(target, data.data(), data.size()); !written.ok())
    return tsr::error("Failed to write drag export MIDI file: " + written.error());
  std::error_code ec;
  // canonical needs an existing file, so it can only run after the write.
  const fs::path canonical = fs::canonical(target, ec);
  if (ec) return tsr::error("Failed to resolve drag export MIDI path: " + ec.message());
  return canonical.string();
}

tsr::Status start_native_legacy_file_drag(AppHandle& app, const std::string& path) {
  desktop::Platform* platform = platform_of(app);
  if (platform == nullptr) return tsr::error(std::string(desktop::kNoWindowSystem));
  return platform->drag_file("", path, desktop::DragFrom::ViewUnderPointer);
}

// Answers an error every time, which sends run_midi_drag_techniques on to its last technique.
tsr::Status start_native_midi_promise_drag(AppHandle&, const std::string&) {
  return tsr::error("file promises are not available on this system");
}

tsr::Status start_native_file_drag(AppHandle& app, const std::string& window_label, const std::string& path) {
  desktop::Platform* platform = platform_of(app);
  auto started = platform == nullptr ? tsr::Status(tsr::error(std::string(desktop::kNoWindowSystem)))
                                     : platform->drag_file(window_label, path, desktop::DragFrom::CallingWindow);
  if (!started.ok()) return tsr::error("Failed to start fallback native MIDI drag: " + started.error());
  return started;
}

// Each technique is tried only when the one before it failed, and the first success is returned at
// once. When none works, the message carries all three reasons.
tsr::Status run_midi_drag_techniques(AppHandle& app, const std::string& window_label, const std::string& path) {
  auto legacy = start_native_legacy_file_drag(app, path);
  if (legacy.ok()) return legacy;
  auto promise = start_native_midi_promise_drag(app, path);
  if (promise.ok()) return promise;
  const std::string both = "Legacy dragFile path failed: " + legacy.error() +
                           ". File-promise drag also failed: " + promise.error();
  auto fallback = start_native_file_drag(app, window_label, path);
  if (fallback.ok()) return fallback;
  return tsr::error("Native dragFile / file-promise paths failed: " + both +
                    ". Fallback file-URL drag also failed: " + fallback.error());
}

tsr::Status start_native_midi_drag(AppHandle& app, const std::string& window_label, const std::string& path) {
  auto result = std::make_shared<std::promise<tsr::Status>>();
  auto answer = result->get_future();
  // The task owns the sending end: a task that never runs breaks the promise.
  app.run_on_main([&app, result, window_label, path] { result->set_value(run_midi_drag_techniques(app, window_label, path)); });
  // Leaves the task as the only owner of the promise. If the task is destroyed without running,
  // the wait ends at once instead of lasting the full limit, and get throws the future_error
  // caught below. Keeping this copy would hide that.
  result.reset();
  if (answer.wait_for(kDragAnswerLimit) != std::future_status::ready)
    return tsr::error("Failed to receive native MIDI drag result: no answer from the main thread");
  try {
    return answer.get();
  } catch (const std::future_error& e) {
    return tsr::error(std::string("Failed to receive native MIDI drag result: ") + e.what());
  }
}

tsr::Result<std::string> start_midi_drag_export(AppHandle& app, const std::string& window_label,
                                                const std::string& file_name, const std::vector<std::uint8_t>& data) {
  if (data.empty()) return tsr::error("Cannot drag an empty MIDI export.");
  auto path = prepare_midi_drag_export_file(file_name, data);
  if (!path.ok()) return path;
  if (auto started = start_native_midi_drag(app, window_label, path.value()); !started.ok())
    return tsr::error(started.error());
  return path;
}

}  // namespace app_lib
