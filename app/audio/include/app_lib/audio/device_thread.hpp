#pragma once
// Calls into the sound system that may never return. A JACK server that
// stops answering (or a metadata database that a killed JACK client left
// locked) keeps jack_client_open waiting for ever, and both the audio output
// and MIDI input open JACK clients. Such calls run one at a time on a thread
// of their own that nothing ever joins; whoever asked gets an answer within a
// time limit: the call's own when it ends in time, otherwise the caller's
// "unavailable" answer, and a late result is dropped on that thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace app_lib::audio {

// Runs a task once after a delay, detached (the shell's runtime timer, or default_spawner()).
using Spawner = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

// One process-wide timer thread that runs delayed tasks in deadline order.
Spawner default_spawner();

// How long a device start or a device list may take before the caller hears
// that the sound system is unavailable.
inline constexpr std::chrono::milliseconds kDeviceAnswerLimit{5000};

class DeviceThread {
 public:
  // `name`: the thread's name (at most 15 bytes).
  explicit DeviceThread(std::string name);
  // Lets the thread end once its queue is empty; never waits for it.
  ~DeviceThread();
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Queues `job` after the jobs before it. Refused (false, nothing queued)
  // while the thread has been inside one job for longer than `stuck_after`:
  // then the sound system does not answer, and a queue behind it would only grow.
  bool post(std::function<void()> job, std::chrono::milliseconds stuck_after);

  // Whether a job is still running `after` it started.
  bool stuck(std::chrono::milliseconds after) const;

 private:
  struct Shared;
  static void serve(const std::shared_ptr<Shared>& s);
  std::shared_ptr<Shared> shared_;
};

// The thread of the audio output's starts and stops, and that of MIDI input.
DeviceThread& audio_device_thread();
DeviceThread& midi_device_thread();

// Runs `call` on `thread` and hands exactly one value to `done`: the call's,
// when it ends within `limit`, else `unavailable()`'s once `limit` has passed
// (at once when the thread is stuck). `done` runs on the device thread or on
// the timer's thread.
template <class T>
void call_within(DeviceThread& thread, std::chrono::milliseconds limit, std::function<T()> call,
                 std::function<T()> unavailable, std::function<void(T)> done, const Spawner& timer = default_spawner()) {
  struct Once {
    std::mutex mutex;
    bool answered = false;
    std::function<void(T)> done;
    // True for the first caller only.
    bool take() {
      std::lock_guard lock(mutex);
      return !std::exchange(answered, true);
    }
  };
  auto once = std::make_shared<Once>();
  once->done = std::move(done);
  const bool queued = thread.post(
      [once, call = std::move(call)] {
        T value = call();
        if (once->take()) once->done(std::move(value));
      },
      limit);
  if (!queued) {
    if (once->take()) once->done(unavailable());
    return;
  }
  timer(limit, [once, unavailable = std::move(unavailable)] {
    if (once->take()) once->done(unavailable());
  });
}

// Starts an operation that hands its one answer to the function it is
// given, and waits for that answer.
template <class T>
T wait_for_answer(const std::function<void(std::function<void(T)>)>& operation) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
  };
  auto slot = std::make_shared<Slot>();
  operation([slot](T value) {
    std::lock_guard lock(slot->mutex);
    slot->value.emplace(std::move(value));
    slot->ready.notify_all();
  });
  std::unique_lock lock(slot->mutex);
  slot->ready.wait(lock, [&] { return slot->value.has_value(); });
  return std::move(*slot->value);
}

// call_within for a caller that waits for the answer (at most about `limit`).
template <class T>
T wait_within(DeviceThread& thread, std::chrono::milliseconds limit, std::function<T()> call,
              std::function<T()> unavailable) {
  return wait_for_answer<T>([&](std::function<void(T)> done) {
    call_within<T>(thread, limit, std::move(call), std::move(unavailable), std::move(done));
  });
}

}  // namespace app_lib::audio
