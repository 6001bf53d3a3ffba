#pragma once
// The folders the page's saves are being written into, kept in a small
// record outside them, so that the temporary file of a save cut short (the
// program killed while it wrote) is removed at the next start, even when no
// later save goes into that folder (a later write there removes it too, see
// safe_write.hpp). The record names each folder with its identity: a folder
// that another stands in for by the next start is left alone.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace app_lib::files {

class SaveJournal {
 public:
  // Removes what the saves the record names left behind (sweep_stray_temps),
  // then keeps the record at `record` from now on. Until then nothing is
  // recorded. Failures are ignored: the saves themselves go on.
  void open(const std::filesystem::path& record, std::time_t now);

  // A save into the folder open as `dir` (at `folder`), recorded while it lasts.
  class Save {
   public:
    Save(SaveJournal* journal, std::string key) : journal_(journal), key_(std::move(key)) {}
    Save(const Save&) = delete;
    Save& operator=(const Save&) = delete;
    ~Save();

   private:
    SaveJournal* journal_;
    std::string key_;
  };
  Save begin(int dir, const std::filesystem::path& folder);

 private:
  struct Folder {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    int saves = 0;
  };
  void end(const std::string& key);
  void write_record();

  std::mutex mutex_;
  std::filesystem::path record_;
  std::map<std::string, Folder> folders_;  // by device, inode and path
};

// The program's journal of the page's saves.
SaveJournal& page_saves();

}  // namespace app_lib::files
