#include "core/pools.hpp"

#include <chrono>
#include <cstdio>

namespace app_lib {
namespace {

constexpr auto kIdleLinger = std::chrono::seconds(10);

// A task that escapes with an exception is dropped; the thread goes on.
void run_guarded(std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    std::fprintf(stderr, "tessiro: a background task failed: %s\n", describe_current_exception().c_str());
  }
}

}  // namespace

std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

Pools::Pools(std::size_t workers, std::size_t max_blocking) : max_blocking_(max_blocking == 0 ? 1 : max_blocking) {
  if (workers == 0) workers = 1;
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Pools::~Pools() {
  // Workers drain their queue first (they may still start blocking jobs),
  // then the blocking threads drain theirs.
  {
    std::lock_guard lock(tasks_.mutex);
    tasks_.stopping = true;
  }
  tasks_.wake.notify_all();
  for (auto& t : workers_) t.join();
  {
    std::lock_guard lock(blocking_.mutex);
    blocking_.stopping = true;
  }
  blocking_.wake.notify_all();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(blocking_.mutex);
    threads.swap(blocking_threads_);
  }
  for (auto& t : threads) t.join();
}

void Pools::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_.mutex);
    tasks_.jobs.push_back(std::move(task));
  }
  tasks_.wake.notify_one();
}

void Pools::spawn_blocking(std::function<void()> job) {
  std::unique_lock lock(blocking_.mutex);
  if (blocking_.stopping) {
    // Shutting down: the job runs on the caller's thread.
    lock.unlock();
    run_guarded(job);
    return;
  }
  // Join the threads that ended after lingering idle.
  for (const auto id : finished_blocking_) {
    for (auto it = blocking_threads_.begin(); it != blocking_threads_.end(); ++it) {
      if (it->get_id() == id) {
        it->join();
        blocking_threads_.erase(it);
        break;
      }
    }
  }
  finished_blocking_.clear();
  blocking_.jobs.push_back(std::move(job));
  if (blocking_.idle >= blocking_.jobs.size() || blocking_.threads >= max_blocking_) {
    blocking_.wake.notify_one();
    return;
  }
  ++blocking_.threads;
  blocking_threads_.emplace_back([this] { blocking_loop(); });
}

void Pools::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(tasks_.mutex);
      tasks_.wake.wait(lock, [this] { return tasks_.stopping || !tasks_.jobs.empty(); });
      if (tasks_.jobs.empty()) return;  // stopping and drained
      task = std::move(tasks_.jobs.front());
      tasks_.jobs.pop_front();
    }
    run_guarded(task);
  }
}

void Pools::blocking_loop() {
  std::unique_lock lock(blocking_.mutex);
  for (;;) {
    if (blocking_.jobs.empty()) {
      if (blocking_.stopping) break;
      ++blocking_.idle;
      const bool woke = blocking_.wake.wait_for(lock, kIdleLinger, [this] {
        return blocking_.stopping || !blocking_.jobs.empty();
      });
      --blocking_.idle;
      if (!woke) {
        // An idle thread ends after lingering; the next spawn joins it.
        finished_blocking_.push_back(std::this_thread::get_id());
        break;
      }
      continue;
    }
    auto job = std::move(blocking_.jobs.front());
    blocking_.jobs.pop_front();
    lock.unlock();
    run_guarded(job);
    lock.lock();
  }
  --blocking_.threads;
}

}  // namespace app_lib
