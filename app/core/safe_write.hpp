#pragma once
// Whole-file writes that never leave a target half written: the bytes go to
// a fresh temporary file beside the target (a random name, created
// exclusively, never through a link, readable only by the user), are
// flushed to the disk, and the file is renamed over the target; the folder
// is flushed after the rename. A target that is a symbolic link, or anything
// but a regular file, is refused.
//
// A writer holds a lock on its temporary file until the rename; a temporary
// file that nobody holds is the remains of a write that was cut short (the
// program was killed), and the next write into that folder removes it.

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tessiro/result.hpp"

namespace app_lib::files {

// The name of a temporary file: random, the same form every time.
using TempName = std::function<std::string()>;
// ".tessiro-save-" + 16 random hexadecimal digits + ".tmp".
std::string random_temp_name();
// Whether a file name is one that random_temp_name gives.
bool is_temp_name(std::string_view name);

// The system's reason in the form the page reads: ": <reason> (os error N)".
std::string os_reason(int err);

struct ReplaceOptions {
  // A link in the target's place is replaced by the file (in a folder only
  // this program writes) instead of refused.
  bool replace_link = false;
  TempName temp_name = random_temp_name;
  // Nothing of the target's name is replaced: a file, folder or link there,
  // or one that comes while the bytes are written, fails the write with
  // "File exists (os error 17)", and the bytes go nowhere.
  bool keep_existing = false;
};
// Writes the bytes to target as described above; a failure is the reason
// alone ("No space left on device (os error 28)").
tsr::Status replace_file(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& options);

// replace_file of the entry `name` in the folder open as `dir`: the folder is
// the one the descriptor holds, whatever its path names by now.
tsr::Status replace_file_at(int dir, const std::string& name, std::string_view bytes, const ReplaceOptions& options);

// The page's write: links refused, failures reading
// "cannot write <target>: <reason>" with the system's reasons as os_reason gives them.
tsr::Status write_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const TempName& temp_name = random_temp_name);

// write_atomically of the entry `name` in the folder open as `dir`; `shown`
// is the path the failures name. With `keep_existing` it writes a new file
// only (ReplaceOptions::keep_existing).
tsr::Status write_atomically_at(int dir, const std::string& name, const std::filesystem::path& shown,
                                std::string_view bytes, bool keep_existing = false);

// Removes the temporary files of writes that were cut short: those of
// random_temp_name that no writer holds, and the older forms of this
// program's temporary files ("<name>.tessiro-write", "<name>.ts-save-<ms>-<n>.tmp")
// last changed more than a day before `now`. Failures are ignored.
void sweep_stray_temps(const std::filesystem::path& folder, std::time_t now);
void sweep_stray_temps_at(int dir, std::time_t now);

}  // namespace app_lib::files
