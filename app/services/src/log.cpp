/*
 * Passes messages at or under a level threshold to one process-wide, replaceable sink. The
 * threshold is an atomic read before the lock is taken; the sink pointer is guarded by a mutex.
 */
#include "app_services/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace app_lib::log {

namespace {

std::atomic<Level> g_max_level{Level::Off};
std::mutex g_sink_mutex;
std::shared_ptr<const Sink> g_sink;  // guarded by g_sink_mutex

}  // namespace

void set_sink(Sink sink) {
  // An empty sink becomes null, which write takes as none.
  std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  const std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(next);
}

void set_max_level(Level level) { g_max_level.store(level, std::memory_order_relaxed); }

Level max_level() { return g_max_level.load(std::memory_order_relaxed); }

// Without the first test, a message of level Off would pass while the maximum is Off.
bool enabled(Level level) { return level != Level::Off && level <= max_level(); }

void write(Level level, std::string_view target, std::string_view text) {
  if (!enabled(level)) return;
  // With its own reference the sink runs outside the lock: it may log or be replaced meanwhile.
  std::shared_ptr<const Sink> sink;
  {
    const std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (!sink) return;
  try {
    (*sink)(level, target, text);
  } catch (...) {
    // A failing sink must not disturb the code that logs.
  }
}

}  // namespace app_lib::log
