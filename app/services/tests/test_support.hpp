#pragma once
// Helpers shared by the service tests: a private temporary folder and a log
// sink that keeps what it is given.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app_services/log.hpp"

namespace app_services_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct LogRecord {
  app_lib::log::Level level;
  std::string target;
  std::string text;
};

// Installs itself as the log sink at the given level; removes it (level Off) when it goes.
class CapturedLog {
 public:
  explicit CapturedLog(app_lib::log::Level level);
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  std::vector<LogRecord> records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace app_services_test
