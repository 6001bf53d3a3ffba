#include "request/progress.hpp"

#include <atomic>

namespace harmony_core::progress {

namespace {

thread_local std::optional<Restore::Slot> SINK;

// Installed sinks across the process; a fast test before the thread's slot
// is touched. A counter, not a lock.
std::atomic<std::uint32_t> ACTIVE{0};

}  // namespace

void report(GenerateStage stage) {
  if (ACTIVE.load(std::memory_order_relaxed) == 0) return;
  if (!SINK || !SINK->sink) return;
  if (SINK->last && *SINK->last >= stage) return;
  SINK->last = stage;
  // Hold the sink while it runs: the call may replace this thread's slot.
  const std::shared_ptr<const Sink> sink = SINK->sink;
  if (*sink) (*sink)(stage);
}

std::uint32_t active_sinks() { return ACTIVE.load(std::memory_order_relaxed); }

Restore::Restore(Sink sink) : previous_(std::move(SINK)) {
  SINK = Slot{std::make_shared<const Sink>(std::move(sink)), std::nullopt};
  ACTIVE.fetch_add(1, std::memory_order_relaxed);
}

Restore::~Restore() {
  SINK = std::move(previous_);
  ACTIVE.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace harmony_core::progress
