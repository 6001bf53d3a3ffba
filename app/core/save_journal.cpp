/*
 * Rewrites a small JSON record whenever a folder gains its first running save or loses its last
 * one. open sweeps the folders an earlier run left listed, then replaces that list with the
 * current one. begin hands out a Save whose destructor calls end, so the count per folder follows
 * the lifetimes of these objects. One mutex guards the record's path and the map; write_record
 * takes no lock itself and relies on its callers holding it.
 */
#include "core/save_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/safe_write.hpp"
#include "tessiro/json/parse.hpp"
#include "tessiro/json/value.hpp"

namespace app_lib::files {
namespace fs = std::filesystem;
using tsr::json::Value;

namespace {

// The record is small; a larger file is not one this program wrote.
constexpr std::uintmax_t kMaxRecordBytes = 1u << 20;

// A missing member, a negative number or another kind reads as 0, which must then match the
// folder's real device or inode before anything is swept.
std::uint64_t whole_number(const Value* v) {
  if (v != nullptr && v->kind() == tsr::json::Kind::UInt) return v->as_uint();
  if (v != nullptr && v->kind() == tsr::json::Kind::Int && v->as_int() >= 0) return static_cast<std::uint64_t>(v->as_int());
  return 0;
}

// Sweeps the folder at `path` when it is still the one of that identity (never through a link).
void sweep_folder(const std::string& path, std::uint64_t device, std::uint64_t inode, std::time_t now) {
  if (!fs::path(path).is_absolute()) return;
  // The identity is checked on the descriptor the sweep then uses, so a rename of the path in
  // between cannot redirect it.
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st {};
  if (::fstat(dir, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device &&
      static_cast<std::uint64_t>(st.st_ino) == inode)
    sweep_stray_temps_at(dir, now);
  ::close(dir);
}

}  // namespace

void SaveJournal::open(const fs::path& record, std::time_t now) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  if (fs::is_regular_file(record, ec) && fs::file_size(record, ec) <= kMaxRecordBytes && !ec) {
    std::ifstream in(record, std::ios::binary);
    const auto parsed = tsr::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    if (parsed.ok() && parsed.value().is_array()) {
      for (const Value& f : parsed.value().as_array()) {
        const Value* path = f.is_object() ? f.find("path") : nullptr;
        if (path != nullptr && path->is_string())
          sweep_folder(path->as_string(), whole_number(f.find("device")), whole_number(f.find("inode")), now);
      }
    }
  }
  // Only after the sweep: a program killed while sweeping still has the old list on disk for its
  // next start.
  record_ = record;
  write_record();
}

SaveJournal::Save SaveJournal::begin(int dir, const fs::path& folder) {
  struct stat st {};
  std::lock_guard lock(mutex_);
  // A Save with a null journal does nothing when destroyed, so callers need no special case before
  // open or when fstat fails.
  if (record_.empty() || ::fstat(dir, &st) != 0) return Save(nullptr, {});
  const auto device = static_cast<std::uint64_t>(st.st_dev), inode = static_cast<std::uint64_t>(st.st_ino);
  std::string key = std::to_string(device) + ":" + std::to_string(inode) + ":" + folder.string();
  Folder& f = folders_[key];
  // Only the step from 0 to 1 writes the record; a second save of the same key makes the count 2
  // and leaves the file alone.
  if (f.saves++ == 0) {
    f = Folder{folder.string(), device, inode, 1};
    write_record();
  }
  return Save(this, std::move(key));
}

SaveJournal::Save::~Save() {
  if (journal_ != nullptr) journal_->end(key_);
}

void SaveJournal::end(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = folders_.find(key);
  if (it == folders_.end() || --it->second.saves > 0) return;
  folders_.erase(it);
  write_record();
}

void SaveJournal::write_record() {
  tsr::json::Array list;
  for (const auto& [key, f] : folders_) {
    Value entry = Value::object();
    entry.push_member("path", Value(f.path));
    entry.push_member("device", Value(f.device));
    entry.push_member("inode", Value(f.inode));
    list.push_back(std::move(entry));
  }
  std::error_code ec;
  fs::create_directories(record_.parent_path(), ec);
  (void)replace_file(record_, tsr::json::to_string(Value(std::move(list))), {});
}

SaveJournal& page_saves() {
  static SaveJournal journal;
  return journal;
}

}  // namespace app_lib::files
