/*
 * Turns the in-memory lists of granted paths into a JSON record and back. Loading checks the
 * file's kind and size before from_json filters its entries; saving serialises with to_json and
 * hands the text to the atomic writer. The add methods and keep_folders change only memory, so a
 * caller has to save afterwards for a change to outlast the run. Both lists run newest first, and
 * the trimming relies on that order.
 */
#include "desktop/remembered_grants.hpp"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/safe_write.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace app_lib::desktop {
namespace fs = std::filesystem;
using tsr::json::Value;

namespace {

// The record is small; a larger file is not one this program wrote.
constexpr std::uintmax_t kMaxRecordBytes = 1u << 20;

bool usable_path(const Value& v) {
  // The string test must come first, since the later terms read the value as a string. An embedded
  // NUL would cut the path short in system calls that take C strings.
  return v.is_string() && fs::path(v.as_string()).is_absolute() && v.as_string().find('\0') == std::string::npos;
}

// A number without sign or fraction, as the record writes device and inode numbers.
std::optional<std::uint64_t> whole_number(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->kind() == tsr::json::Kind::UInt) return v->as_uint();
  if (v->kind() == tsr::json::Kind::Int && v->as_int() >= 0) return static_cast<std::uint64_t>(v->as_int());
  return std::nullopt;
}

}  // namespace

void RememberedGrants::add_file(const std::string& path) {
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  files.insert(files.begin(), path);
  // Trimming cuts the tail, where the oldest entry sits: a new path on 64 entries makes 65 and
  // drops the last, while a known path was erased first and leaves 64.
  if (files.size() > kMaxFiles) files.resize(kMaxFiles);
}

void RememberedGrants::add_folder(const std::string& path, bool recursive, const std::optional<Identity>& id) {
  // Matches on the path alone, so granting a folder again replaces its recursive flag and identity
  // too.
  folders.erase(std::remove_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.path == path; }),
                folders.end());
  folders.insert(folders.begin(), Folder{path, recursive, id});
  if (folders.size() > kMaxFolders) folders.resize(kMaxFolders);
}

bool RememberedGrants::keep_folders(const std::function<std::optional<Identity>(const Folder&)>& allow) {
  std::vector<Folder> kept;
  for (const Folder& f : folders) {
    // Stores the identity just answered, not the old one, so an entry without an identity gains
    // one and counts as a change even when no folder is dropped.
    if (auto id = allow(f)) kept.push_back({f.path, f.recursive, id});
  }
  // Must be compared before the move below overwrites the old list.
  const bool changed = kept != folders;
  folders = std::move(kept);
  return changed;
}

std::string RememberedGrants::to_json() const {
  tsr::json::Array file_list;
  for (const auto& f : files) file_list.emplace_back(f);
  tsr::json::Array folder_list;
  for (const auto& f : folders) {
    tsr::json::Object entry{{"path", f.path}, {"recursive", f.recursive}};
    if (f.id) {
      entry.emplace_back("device", Value(f.id->device));
      entry.emplace_back("inode", Value(f.id->inode));
    }
    folder_list.emplace_back(std::move(entry));
  }
  return tsr::json::to_string(Value(tsr::json::Object{{"files", std::move(file_list)}, {"folders", std::move(folder_list)}}));
}

RememberedGrants RememberedGrants::from_json(std::string_view text) {
  RememberedGrants out;
  const auto parsed = tsr::json::parse(text);
  if (!parsed.ok() || !parsed.value().is_object()) return out;
  if (const Value* files = parsed.value().find("files"); files != nullptr && files->is_array()) {
    for (const Value& f : files->as_array()) {
      if (usable_path(f) && out.files.size() < kMaxFiles) out.files.push_back(f.as_string());
    }
  }
  if (const Value* folders = parsed.value().find("folders"); folders != nullptr && folders->is_array()) {
    for (const Value& f : folders->as_array()) {
      const Value* path = f.is_object() ? f.find("path") : nullptr;
      const Value* recursive = f.is_object() ? f.find("recursive") : nullptr;
      if (path == nullptr || !usable_path(*path) || recursive == nullptr || !recursive->is_bool()) continue;
      // Both numbers, or neither (a record of an earlier version).
      const auto device = whole_number(f.find("device")), inode = whole_number(f.find("inode"));
      // Keys that are present but unusable also reject the entry: a device of -1 with a text inode
      // yields two empty numbers, yet must not pass as a record without identity.
      if (device.has_value() != inode.has_value() || (!device && (f.find("device") || f.find("inode")))) continue;
      std::optional<Identity> id;
      if (device) id = Identity{*device, *inode};
      if (out.folders.size() < kMaxFolders) out.folders.push_back({path->as_string(), recursive->as_bool(), id});
    }
  }
  return out;
}

fs::path remembered_grants_path() { return fs::path(g_get_user_state_dir()) / "tessiro" / "granted-paths.json"; }

RememberedGrants load_remembered_grants(const fs::path& file) {
  std::error_code ec;
  // A file of exactly 1048576 bytes is still read; a missing file or a failed size query gives an
  // empty record.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxRecordBytes || ec) return {};
  std::ifstream in(file, std::ios::binary);
  return RememberedGrants::from_json(std::string(std::istreambuf_iterator<char>(in), {}));
}

void save_remembered_grants(const fs::path& file, const RememberedGrants& grants) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  (void)files::write_atomically(file, grants.to_json());
}

}  // namespace app_lib::desktop
