#pragma once
// MIDI drag-out: the dragged file is written to a private folder of this
// user, then a copy drag of it starts on the main thread.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "tessiro/result.hpp"

namespace app_lib {

// The file name for the name the page proposes: a base name of ASCII letters,
// digits and single dashes, ending in ".mid".
std::string drag_export_file_name(std::string_view proposed);

// The folder of dragged files: "tessiro-drag-export" in the user's runtime
// folder, else "tessiro-drag-export-<uid>" in the temporary folder. Made
// 0700; refused when it is a symbolic link, belongs to another user or is
// open to others.
tsr::Result<std::filesystem::path> drag_export_folder();
tsr::Result<std::filesystem::path> ensure_private_folder(const std::filesystem::path& folder);

// Writes the bytes to a temporary file beside the target and renames it over
// the target: an entry of the target's name (a link, say) is replaced, never
// written through. The error is the system's text.
tsr::Status write_file_replacing(const std::filesystem::path& target, const void* data, std::size_t size);

// Removes the ".mid" and ".midi" files of the folder last modified more than
// 24 hours before now; newer ones, future times and other names stay.
void sweep_drag_exports(const std::filesystem::path& folder, std::time_t now);

// Writes the bytes to the export folder (without following links) and
// answers the file's canonical path.
tsr::Result<std::string> prepare_midi_drag_export_file(const std::string& file_name,
                                                       const std::vector<std::uint8_t>& data);

// Hands the drag to the main thread and waits for its outcome. Any thread
// but the main thread.
tsr::Status start_native_midi_drag(AppHandle& app, const std::string& window_label, const std::string& path);

// The drag techniques in their order (main thread).
tsr::Status start_native_legacy_file_drag(AppHandle& app, const std::string& path);
tsr::Status start_native_midi_promise_drag(AppHandle& app, const std::string& path);
tsr::Status start_native_file_drag(AppHandle& app, const std::string& window_label, const std::string& path);
// Runs the techniques in order and answers the first success or the
// combined failure (main thread).
tsr::Status run_midi_drag_techniques(AppHandle& app, const std::string& window_label, const std::string& path);

}  // namespace app_lib
