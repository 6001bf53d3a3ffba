/*
 * Runs work away from the caller in two ways: a process-wide timer for delayed tasks, and named
 * threads that take device jobs one after another. Both start their thread at first use and call
 * the work with their mutex released. The timer is joined at its end, while a device thread is
 * detached and shares its state, so a job that hangs in a library blocks neither its owner nor the
 * callers, who are turned away once it has run too long.
 */
#include "app_lib/audio/device_thread.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <system_error>
#include <thread>

namespace app_lib::audio {

namespace {

using Clock = std::chrono::steady_clock;

// The process-wide timer of delayed tasks.
class DelayedTasks {
 public:
  // Tasks not yet due are dropped; one that is running is waited for by the join.
  ~DelayedTasks() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void add(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return;  // no timer thread: the task is dropped, like a task whose send fails
      }
    }
    tasks_.emplace(Clock::now() + delay, std::move(task));
    // Wakes the worker even if it sleeps towards a later task, since the new one may be due
    // sooner.
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (tasks_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto due = tasks_.begin()->first;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      std::function<void()> task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      lock.unlock();
      task();
      // Frees the task's captures while the mutex is still released, as their destructors may take
      // long or add tasks.
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

DelayedTasks& delayed_tasks() {
  static DelayedTasks tasks;
  return tasks;
}

}  // namespace

Spawner default_spawner() {
  return [](std::chrono::milliseconds delay, std::function<void()> task) {
    delayed_tasks().add(delay, std::move(task));
  };
}

struct DeviceThread::Shared {
  std::string name;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool started = false;
  bool busy = false;
  bool stopping = false;
  Clock::time_point job_start;
};

DeviceThread::DeviceThread(std::string name) : shared_(std::make_shared<Shared>()) { shared_->name = std::move(name); }

// Does not wait: the thread owns a share of the state, runs the jobs still queued and then
// returns.
DeviceThread::~DeviceThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
}

// Refuses work behind a stuck job: with a limit of 5 s, a job running for 6 s gives false, one
// running for 2 s lets the new job queue.
bool DeviceThread::post(std::function<void()> job, std::chrono::milliseconds stuck_after) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->busy && Clock::now() - shared_->job_start > stuck_after) return false;
  if (!shared_->started) {
    try {
      // Detached: a job stuck inside a library must not hold up whoever ends.
      std::thread([s = shared_] { serve(s); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    shared_->started = true;
  }
  shared_->jobs.push_back(std::move(job));
  shared_->wake.notify_all();
  return true;
}

bool DeviceThread::stuck(std::chrono::milliseconds after) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busy && Clock::now() - shared_->job_start > after;
}

void DeviceThread::serve(const std::shared_ptr<Shared>& s) {
  // Linux limits thread names to 15 bytes plus the terminator and rejects longer ones.
  pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
  std::unique_lock lock(s->mutex);
  for (;;) {
    s->wake.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
    if (s->jobs.empty()) return;  // stopping and drained
    std::function<void()> job = std::move(s->jobs.front());
    s->jobs.pop_front();
    s->busy = true;
    s->job_start = Clock::now();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job that throws has ended; its caller hears of it through its time limit.
    }
    // `busy` is still set here, so captures that hang while being destroyed also count as a stuck
    // job.
    job = nullptr;
    lock.lock();
    s->busy = false;
  }
}

// Process-wide and never destroyed: their threads may outlive everything else.
DeviceThread& audio_device_thread() {
  static auto* thread = new DeviceThread("audio-devices");
  return *thread;
}

DeviceThread& midi_device_thread() {
  static auto* thread = new DeviceThread("midi-devices");
  return *thread;
}

}  // namespace app_lib::audio
