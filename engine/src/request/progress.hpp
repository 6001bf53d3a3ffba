#pragma once
// Generation progress: an optional per-thread sink that receives the stages
// of a generation as the engine reaches them. Each stage reaches the sink at
// most once and only in rising order; reporting does nothing while no sink is
// installed anywhere in the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace harmony_core::progress {

enum class GenerateStage : std::uint8_t {
  PlanningConfigured = 0,  // the planning pipeline has its tier-1 configuration
  RunningRoute = 1,        // the planning pipeline is about to run the route
  Refining = 2,            // the simultaneous route starts its refinement
  AdaptingOutput = 3,      // the output adapter is about to run
  VoiceLeading = 4,        // the voice-leading stage is about to run
  Done = 5,                // not reported by the engine itself
};

using Sink = std::function<void(GenerateStage)>;

// Passes `stage` to this thread's sink when one is installed and the stage is
// later than the last one it received.
void report(GenerateStage stage);

// The number of sinks installed across the process.
std::uint32_t active_sinks();

// Installs a sink on this thread for its lifetime, with no stage received
// yet; when destroyed it drops that sink and puts the thread's previous sink
// back (also during stack unwinding).
class [[nodiscard]] Restore {
 public:
  explicit Restore(Sink sink);
  ~Restore();
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  struct Slot {
    std::shared_ptr<const Sink> sink;  // shared so that a running call outlives a swap
    std::optional<GenerateStage> last;
  };

 private:
  std::optional<Slot> previous_;
};

// Runs `f` with `sink` installed on this thread and returns its result.
template <class F>
std::invoke_result_t<F> with_progress(Sink sink, F&& f) {
  const Restore restore(std::move(sink));
  return std::forward<F>(f)();
}

}  // namespace harmony_core::progress
