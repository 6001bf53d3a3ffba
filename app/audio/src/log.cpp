/*
 * Hands log messages to one process-wide sink that can be replaced while other threads log.
 */
#include "app_lib/audio/log.hpp"

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace app_lib::audio {

namespace {

std::mutex g_sink_mutex;
std::shared_ptr<const LogSink> g_sink;

std::shared_ptr<const LogSink> current_sink() {
  std::lock_guard lock(g_sink_mutex);
  return g_sink;
}

}  // namespace

void set_log_sink(LogSink sink) {
  // An empty function is stored as null, which turns logging off.
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(next);
}

bool log_enabled(LogLevel) { return current_sink() != nullptr; }

void log(LogLevel level, std::string_view target, std::string_view message) {
  // The copied pointer keeps the sink alive after the mutex is released, so a sink may call
  // set_log_sink itself.
  if (auto sink = current_sink()) (*sink)(level, target, message);
}

}  // namespace app_lib::audio
