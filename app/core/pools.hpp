#pragma once
// The asynchronous runtime: a fixed set of worker threads for command tasks
// and a blocking pool for long work (engine planning, notation requests,
// downloads, service posts) with one thread per job in flight. A job that
// throws is a failed job: its description reaches the continuation and the
// application goes on.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app_lib {

class Pools {
 public:
  // workers: threads of the task pool; max_blocking: most blocking threads at
  // once (jobs beyond it wait for a free thread).
  Pools(std::size_t workers, std::size_t max_blocking);
  ~Pools();  // waits for every started task and job
  Pools(const Pools&) = delete;
  Pools& operator=(const Pools&) = delete;

  // Runs the task on a worker. Any thread.
  void spawn(std::function<void()> task);
  // Runs the job on a blocking-pool thread. Any thread.
  void spawn_blocking(std::function<void()> job);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle_done;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::size_t threads = 0;
    std::size_t idle = 0;
  };
  void worker_loop();
  void blocking_loop();

  Queue tasks_;
  Queue blocking_;
  std::size_t max_blocking_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> blocking_threads_;       // guarded by blocking_.mutex
  std::vector<std::thread::id> finished_blocking_;  // ended threads not yet joined
};

// What a blocking job came to: its value, or the description of its failure.
template <class R>
struct Joined {
  std::optional<R> value;
  std::string failure;
};

// The description of the exception in flight.
std::string describe_current_exception();

// Runs job on the blocking pool, then then(outcome) on a worker.
template <class R, class Job, class Then>
void run_blocking(Pools& pools, Job job, Then then) {
  auto shared_job = std::make_shared<Job>(std::move(job));
  auto shared_then = std::make_shared<Then>(std::move(then));
  pools.spawn_blocking([&pools, shared_job, shared_then]() mutable {
    auto outcome = std::make_shared<Joined<R>>();
    try {
      outcome->value.emplace((*shared_job)());
    } catch (...) {
      outcome->failure = describe_current_exception();
    }
    shared_job.reset();
    pools.spawn([shared_then, outcome] { (*shared_then)(std::move(*outcome)); });
  });
}

}  // namespace app_lib
