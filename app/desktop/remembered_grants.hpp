#pragma once
// The files and folders the user handed to the page (picked in a native
// dialog, opened from the desktop), remembered from one run to the next so
// that a recent project or a chosen export folder opens again. The record
// lives outside every folder the page may write, newest entries first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::desktop {

struct RememberedGrants {
  static constexpr std::size_t kMaxFiles = 64;
  static constexpr std::size_t kMaxFolders = 16;

  // The folder a grant is held to: its device and inode number.
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  struct Folder {
    std::string path;
    bool recursive = false;
    std::optional<Identity> id;  // none in the records of earlier versions
    friend bool operator==(const Folder&, const Folder&) = default;
  };
  std::vector<std::string> files;
  std::vector<Folder> folders;

  // Puts the entry first (dropping an older one for the same path) and keeps
  // at most the newest kMaxFiles / kMaxFolders.
  void add_file(const std::string& path);
  void add_folder(const std::string& path, bool recursive, const std::optional<Identity>& id);
  // Keeps the folders that `allow` grants again (it answers the identity the
  // grant is held to now, or nothing when the folder does not hold any
  // more); answers whether the record changed.
  bool keep_folders(const std::function<std::optional<Identity>(const Folder&)>& allow);

  std::string to_json() const;
  // Leniently: entries that are not absolute path texts are left out, and a
  // text that is not such a record gives none at all.
  static RememberedGrants from_json(std::string_view text);
};

// "granted-paths.json" in the program's folder of the user's state folder.
std::filesystem::path remembered_grants_path();
RememberedGrants load_remembered_grants(const std::filesystem::path& file);
// Writes the record through a temporary file; failures are ignored (the
// grants still hold for this run).
void save_remembered_grants(const std::filesystem::path& file, const RememberedGrants& grants);

}  // namespace app_lib::desktop
