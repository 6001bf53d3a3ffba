/*
 * Gives the service tests a temporary folder removed with its owner, a recorder for log output,
 * and helpers to write and read whole files. The log sink and level are shared by the whole
 * program, so only one CapturedLog should exist at a time.
 */
#include "test_support.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace app_services_test {

TempDir::TempDir() {
  char pattern[] = "/tmp/tessiro-services-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

CapturedLog::CapturedLog(app_lib::log::Level level) {
  // The sink refers to this object and copies both texts, as the views may not outlive the call.
  app_lib::log::set_sink([this](app_lib::log::Level l, std::string_view target, std::string_view text) {
    const std::lock_guard lock(mutex_);
    records_.push_back(LogRecord{l, std::string(target), std::string(text)});
  });
  app_lib::log::set_max_level(level);
}

CapturedLog::~CapturedLog() {
  app_lib::log::set_max_level(app_lib::log::Level::Off);
  app_lib::log::set_sink(nullptr);
}

std::vector<LogRecord> CapturedLog::records() const {
  const std::lock_guard lock(mutex_);
  return records_;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Missing parent folders are made first, since opening a stream does not create them.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace app_services_test
